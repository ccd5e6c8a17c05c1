// Trading message bodies as the callback thread sees them: the body is cut
// into items and dispatched to a TradeSpi that reads every byte of every
// record it is handed, so a record pointer that reaches past the body (or a
// short item handed out at full record size) is caught. The item look-ups
// run afterwards on the item types the body carries.
//
// Input: one message body, exactly as it leaves the transport.

#include "FuzzSupport.h"
#include "TradeApi/Dispatch.h"
#include "TradeApi/protocol/ItemLookup.h"
#include "TradeApi/protocol/RecordText.h"
#include "common/Log.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Veko;

namespace {

template <class T, class = void>
struct HasRecordText : std::false_type {};
template <class T>
struct HasRecordText<T, std::void_t<decltype(recordText(std::declval<const T&>()))>> : std::true_type {};

// Every byte of the record, then its log text (which reads every field
// through the text and enumeration helpers) converted as a log line would be.
template <class T>
void readRecord(const T* record) {
  if (record == nullptr) return;
  fuzz::touch(record, sizeof(T));
  if constexpr (HasRecordText<T>::value) {
    const std::string text = Base::Common::toGbk(recordText(*record));
    fuzz::touch(text.data(), text.size());
  }
}

// Reads records as an application would: typed records at their full size,
// untyped ones (layouts of the front) over the item that carries them.
class ReadingSpi : public TradeSpi {
 public:
  explicit ReadingSpi(const proto::Message& message) : m_message(message) {}

  void onRspError(int, bool, const RspInfoField* info) override { readRecord(info); }
  void onRspUserLogin(int, bool, const RspUserLoginField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100003(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100103(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg101107(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100113(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100067(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100111(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspQryAccount(int, bool, const AccountField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100165(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg100179(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg200014(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspQryPosition(int, bool, const PositionField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspQryOrder(int, bool, const OrderField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspOrderInsert(int, bool, const OrderInsertField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspOrderUpdate(int, bool, const OrderUpdateField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspOrderCancel(int, bool, const OrderCancelField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspQryTrade(int, bool, const TradeField* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg200001(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspQryIPOInstrumentQty(int, bool, const IPOInstrumentQtyField* r, const RspInfoField* i) override {
    reply(r, i);
  }
  void onRspMsg200005(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg200007(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg200009(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }
  void onRspMsg200086(int, bool, const void* r, const RspInfoField* i) override { reply(r, i); }

  void onPushMsg210012(const void* r) override { readUntyped(r); }
  void onPushOrder(const OrderField* r) override { readRecord(r); }
  void onPushTrade(const TradeField* r) override { readRecord(r); }
  void onPushPosition(const PositionField* r) override { readPushed(r); }
  void onPushMsg100032(const void* r) override { readUntyped(r); }
  void onPushMsg210005(const void* r) override { readUntyped(r); }
  void onPushMsg210000(const void* r) override { readUntyped(r); }

  void onRspCondOrderInsert(int, const RspInfoField* i, const RespCondOrderInsert* r) override {
    condReply(i, r);
  }
  void onRspCondOrderCancel(int, const RspInfoField* i, const RespCondOrderInsert* r) override {
    condReply(i, r);
  }
  void onRspCondOrderUpdate(int, const RspInfoField* i, const RespCondOrderInsert* r) override {
    condReply(i, r);
  }
  void onRspQueryCondOrderDetail(int, const RspInfoField* info,
                                 const std::vector<const ConditionOrderDetail*>& details) override {
    fuzz::check(info != nullptr, "detail reply without error record");
    readRecord(info);
    if (info->ErrorID != 0) fuzz::check(details.empty(), "failed detail reply with records");
    for (const auto* detail : details) {
      fuzz::check(detail != nullptr, "null detail in the list");
      readRecord(detail);
    }
  }
  void onPushCondOrderDetail(const ConditionOrderDetail* r) override { readRecord(r); }

  void onRspModifyPassword(int, bool, const RespModifyPassword* r, const RspInfoField* i) override {
    reply(r, i);
  }
  void onRspStockLoanOrderInsert(int, bool, const RespStockLoanOrderInsert* r,
                                 const RspInfoField* i) override {
    reply(r, i);
  }
  void onRspStockLoanOrderCancel(int, bool, const RespStockLoanOrderCancel* r,
                                 const RspInfoField* i) override {
    reply(r, i);
  }
  void onRspQueryStockLoanOrder(int, bool, const StockLoanOrder* r, const RspInfoField* i) override {
    reply(r, i);
  }
  void onRspQueryStockLoanTrade(int, bool, const StockLoanTrade* r, const RspInfoField* i) override {
    reply(r, i);
  }
  void onRspQueryStockLoanPosition(int, bool, const StockLoanPosition* r, const RspInfoField* i) override {
    reply(r, i);
  }
  void onPushStockLoanOrder(const StockLoanOrder* r) override { readPushed(r); }
  void onPushStockLoanTrade(const StockLoanTrade* r) override { readPushed(r); }
  void onPushStockLoanPosition(const StockLoanPosition* r) override { readPushed(r); }
  void onPushStockLoanOrderInsertError(const StockLoanOrderInsertError* r) override { readPushed(r); }
  void onPushStockLoanOrderCancelError(const StockLoanOrderCancelError* r) override { readPushed(r); }

 private:
  template <class T>
  void reply(const T* record, const RspInfoField* info) {
    readRecord(info);
    if constexpr (std::is_void_v<T>) {
      readUntyped(record);
    } else {
      readRecord(record);
    }
  }

  void condReply(const RspInfoField* info, const RespCondOrderInsert* record) {
    fuzz::check(info != nullptr, "conditional order reply without error record");
    fuzz::check(info->ErrorID != 0 || record != nullptr, "success without a record");
    reply(record, info);
  }

  // Pushes of this kind are only made with a record.
  template <class T>
  void readPushed(const T* record) {
    fuzz::check(record != nullptr, "typed-copy push called with null");
    readRecord(record);
  }

  // An untyped record must be the payload of one of the message's items; its
  // reader may rely on that item's length.
  void readUntyped(const void* record) {
    if (record == nullptr) return;
    for (const auto& item : m_message.items()) {
      if (item->payload == record) {
        fuzz::touch(item->payload, item->itemLength);
        return;
      }
    }
    fuzz::fail("untyped record is not an item's payload");
  }

  const proto::Message& m_message;
};

template <class T>
void readBytes(const T* record) {
  if (record != nullptr) fuzz::touch(record, sizeof(T));
}

// Bytes only: the log texts are already exercised through the callbacks.
template <class T>
void lookUp(const proto::Message& message, uint16_t itemType) {
  readBytes(proto::decodeFirst<T>(message.items(), itemType).get());
  for (const auto& copy : proto::decodeAll<T>(message.items(), itemType)) readBytes(copy.get());
  readBytes(message.firstAs<T>(itemType));
  for (const T* record : message.allAs<T>(itemType)) readBytes(record);
}

void lookUpAll(const proto::Message& message, uint16_t itemType) {
  lookUp<RspInfoField>(message, itemType);
  lookUp<OrderField>(message, itemType);
  lookUp<PositionField>(message, itemType);
  lookUp<IPOInstrumentQtyField>(message, itemType);
  lookUp<ConditionOrderDetail>(message, itemType);
  lookUp<StockLoanOrderCancelError>(message, itemType);

  // In-place payloads come without a length: each must be an item's payload
  // of that type, readable over the item's own length.
  for (const char* payload : proto::allOfTypeInPlace(message.items(), itemType)) {
    const auto& items = message.items();
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) {
      return item->payload == payload && item->itemType == itemType;
    });
    fuzz::check(found != items.end(), "in-place payload that is no item of its type");
    fuzz::touch(payload, (*found)->itemLength);
  }
}

void checkItemsInside(const proto::Message& message, const char* body, size_t length) {
  for (const auto& item : message.items()) {
    fuzz::check(item->header >= body && item->payload == item->header + 4, "item header outside the body");
    fuzz::check(item->payload + item->itemLength <= body + length, "item runs past the body");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Log lines are formatted only when enabled; the spi formats every record
  // itself, so nothing is lost by keeping the logger quiet and fast.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* body = reinterpret_cast<const char*>(data);
  const auto message = proto::Message::cut(body, size);
  if (!message) return 0;
  checkItemsInside(*message, body, size);

  ReadingSpi spi(*message);
  notify(spi, *message);

  // A few distinct item types are enough: the look-ups are linear in the items.
  std::set<uint16_t> types{ItemType::kRspInfo};
  for (const auto& item : message->items()) {
    if (types.size() >= 4) break;
    types.insert(item->itemType);
  }
  for (const uint16_t type : types) lookUpAll(*message, type);
  readBytes(message->rspInfo());
  readBytes(message->recordAs<OrderField>());
  return 0;
}
