/*
 * Routes each cut message to the TradeSpi callback for its message id, through a table of handlers
 * built once. The handlers come from a few factories. Plain replies and pushes pass record and
 * error straight through, logged ones write a line first, and typed-copy ones decode a copy of an
 * item. The conditional-order and IPO handlers reshape the error and the records before calling
 * back. notify is the sole entry, and ids absent from the table are dropped without a line.
 */
#include "TradeApi/Dispatch.h"

#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/ItemLookup.h"
#include "TradeApi/protocol/RecordText.h"
#include "common/Log.h"

#include <cstring>
#include <functional>
#include <unordered_map>

namespace Veko {
namespace {

using Handler = std::function<void(TradeSpi&, const proto::Message&)>;
using M = MessageIDType;
namespace I = ItemType;

// The single record of a message as the callback's record type. Untyped
// records (layouts that belong to the front) are handed on as the raw payload.
template <class Record>
const Record* singleRecord(const proto::Message& message) {
  // For void, the callback receives the payload pointer of the message's record, or null when
  // there is no record.
  if constexpr (std::is_void_v<Record>) {
    return message.record() != nullptr ? message.record()->payload : nullptr;
  } else {
    return message.recordAs<Record>();
  }
}

template <class Record>
std::string textOrNullData(const Record* record) {
  // Used by the pushes, so a missing record is still logged, as "null data".
  return record != nullptr ? recordText(*record) : std::string("null data");
}

// A null info counts as success, so a reply without an error item is never treated as failed.
bool failed(const RspInfoField* info) { return info != nullptr && info->ErrorID != 0; }

// A fresh error record for the callbacks that always receive one: the first
// error item's code and at most 127 characters of its text, else success.
RspInfoField freshRspInfo(const proto::Message& message) {
  // The record is value-initialised, so ErrorID is 0 and the text empty when no error item exists.
  // Copying one byte less than the buffer leaves its last byte zero, so the text stays terminated.
  RspInfoField info{};
  if (auto first = proto::findRspInfo(message.items())) {
    info.ErrorID = first->ErrorID;
    std::memcpy(info.ErrorMsg, first->ErrorMsg, sizeof info.ErrorMsg - 1);
  }
  return info;
}

// --- plain replies and pushes: no log line --------------------------------

template <class Record>
Handler reply(void (TradeSpi::*callback)(int, bool, const Record*, const RspInfoField*)) {
  // Record and info may each be null; the callback gets the request id and the last flag as the
  // message carries them.
  return [callback](TradeSpi& spi, const proto::Message& m) {
    (spi.*callback)(m.requestId(), m.isLast(), singleRecord<Record>(m), m.rspInfo());
  };
}

template <class Record>
Handler push(void (TradeSpi::*callback)(const Record*)) {
  return [callback](TradeSpi& spi, const proto::Message& m) { (spi.*callback)(singleRecord<Record>(m)); };
}

Handler rspError() {
  return [](TradeSpi& spi, const proto::Message& m) { spi.onRspError(m.requestId(), m.isLast(), m.rspInfo()); };
}

// --- logged pushes ---------------------------------------------------------

// The record is taken by position, or is a copy of the first item of
// `itemType` when that is not 0. The callback is made with null when the
// push carries no record.
template <class Record>
Handler loggedPush(const char* label, uint16_t itemType, void (TradeSpi::*callback)(const Record*)) {
  // Label, item type and callback are captured by value, so the handler stays valid after the
  // factory returns.
  return [=](TradeSpi& spi, const proto::Message& m) {
    std::shared_ptr<Record> copy;
    const Record* record = nullptr;
    if (itemType == 0) {
      record = m.recordAs<Record>();
    } else {
      // The decoded copy lives in `copy` only until the lambda returns, so the callback must not
      // keep the pointer.
      copy = proto::decodeFirst<Record>(m.items(), itemType);
      record = copy.get();
    }
    LOG_INFO_GBK("", "[TRADE-API] [PUSH] [%s] - { %s }", label, textOrNullData(record).c_str());
    (spi.*callback)(record);
  };
}

// A copy of the first item of `itemType`; without one, the line says so and
// no callback is made.
template <class Record>
Handler typedCopyPush(const char* label, uint16_t itemType, void (TradeSpi::*callback)(const Record*)) {
  return [=](TradeSpi& spi, const proto::Message& m) {
    const std::shared_ptr<Record> record = proto::decodeFirst<Record>(m.items(), itemType);
    LOG_INFO_GBK("", "[TRADE-API] [PUSH] [%s] - { %s }", label, textOrNullData(record.get()).c_str());
    // Unlike loggedPush, a push without the item is logged as null data but not delivered.
    if (record) (spi.*callback)(record.get());
  };
}

// --- logged replies --------------------------------------------------------

template <class Record>
std::string replyResultText(const Record* record, const RspInfoField* info) {
  // A failed reply logs only its error record, even when a record came with it.
  if (failed(info)) return Base::Common::logFormat("FAILED - { %s }", recordText(*info).c_str());
  return Base::Common::logFormat("SUCC - { %s }",
                                 record != nullptr ? recordText(*record).c_str() : "empty resp");
}

template <class Record>
Handler loggedReply(const char* label, void (TradeSpi::*callback)(int, bool, const Record*, const RspInfoField*)) {
  return [=](TradeSpi& spi, const proto::Message& m) {
    // Unlike reply, the record is always cast to Record, so these callbacks need a typed record
    // layout and cannot use void.
    const Record* record = m.recordAs<Record>();
    const RspInfoField* info = m.rspInfo();
    LOG_INFO_GBK("", "[TRADE-API] [RESP] [%s] [Seq|%d] [Last|%s] %s", label, m.requestId(), m.isLast() ? "Y" : "N",
                 replyResultText(record, info).c_str());
    (spi.*callback)(m.requestId(), m.isLast(), record, info);
  };
}

// --- conditional order replies -------------------------------------------

Handler condOrderReply(const char* label, uint16_t itemType,
                       void (TradeSpi::*callback)(int, const RspInfoField*, const RespCondOrderInsert*)) {
  return [=](TradeSpi& spi, const proto::Message& m) {
    // The error is a local copy, so it can be altered and its address handed to the callback.
    RspInfoField info = freshRspInfo(m);
    const auto record = proto::decodeFirst<RespCondOrderInsert>(m.items(), itemType);
    // A success without its item becomes error -1001. The callback therefore sees a null record
    // only together with a non-zero ErrorID, and the success branch of the log line may
    // dereference the record.
    if (info.ErrorID == 0 && !record) {
      info.ErrorID = -1001;
      copyText(info.ErrorMsg, "resp is null");
    }
    LOG_INFO_GBK("", "[TRADE-API] [RESP] [%s] [Seq|%d] %s", label, m.requestId(),
                 (info.ErrorID != 0 ? Base::Common::logFormat("FAILED, %s", recordText(info).c_str())
                                    : Base::Common::logFormat("%s SUCC", recordText(*record).c_str()))
                     .c_str());
    (spi.*callback)(m.requestId(), &info, record.get());
  };
}

void condOrderDetailReply(TradeSpi& spi, const proto::Message& m) {
  const RspInfoField info = freshRspInfo(m);
  const auto details = proto::decodeAll<ConditionOrderDetail>(m.items(), I::kConditionOrderDetail);
  LOG_INFO_GBK("", "[TRADE-API] [RESP] [QUERY-COND-ORDER-DETAIL] [Seq|%d] %s", m.requestId(),
               (info.ErrorID != 0 ? Base::Common::logFormat("FAILED, %s", recordText(info).c_str())
                                  : Base::Common::logFormat("[RecNum|%d] SUCC", static_cast<int>(details.size())))
                   .c_str());
  // The pointers refer into `details`, which lives only until this function returns.
  std::vector<const ConditionOrderDetail*> list;
  // On an error the list stays empty even when details arrived; only their count is logged.
  if (info.ErrorID != 0) {
    LOG_ERROR_GBK("", "[TRADE-API] [RESP] [QUERY-COND-ORDER-DETAIL] [Seq|%lld] exception resp size [%d] for error resp",
                  static_cast<long long>(m.requestId()), static_cast<int>(details.size()));
  } else {
    for (const auto& detail : details) list.push_back(detail.get());
  }
  spi.onRspQueryCondOrderDetail(m.requestId(), &info, list);
}

// --- IPO quantity reply: one callback per record --------------------------

void ipoQuantityReply(TradeSpi& spi, const proto::Message& m) {
  // Here the error item is looked up by its item type rather than taken from rspInfo().
  const RspInfoField* info = m.firstAs<RspInfoField>(I::kRspInfo);
  if (failed(info)) {
    LOG_INFO_GBK("", "[TRADE-API] [RESP] [QryIPOInstrumentQty] [Seq|%d] FAILED, { %s }", m.requestId(),
                 recordText(*info).c_str());
    spi.onRspQryIPOInstrumentQty(m.requestId(), m.isLast(), nullptr, info);
    return;
  }
  const auto records = m.allAs<IPOInstrumentQtyField>(I::kIPOInstrumentQty);
  LOG_INFO_GBK("", "[TRADE-API] [RESP] [QryIPOInstrumentQty] [Seq|%d] SUCC, { [RecNum|%d] }", m.requestId(),
               static_cast<int>(records.size()));
  // Each record gets its own callback, and only the final record of a last message carries last =
  // true. For example, a last message with three records gives false, false, true. A message with
  // no error and no records makes no callback at all.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool last = m.isLast() && i + 1 == records.size();
    spi.onRspQryIPOInstrumentQty(m.requestId(), last, records[i], info);
  }
}

using Routes = std::unordered_map<uint32_t, Handler>;

const Routes& routes() {
  // The table is built on the first call; C++ runs that initialisation once even across threads,
  // and the table is only read afterwards.
  static const Routes table = [] {
    const std::pair<M, Handler> rows[] = {
        {M::RspError, rspError()},
        // Plain replies.
        {M::RspUserLogin, reply(&TradeSpi::onRspUserLogin)},
        {M::RspMsg100003, reply(&TradeSpi::onRspMsg100003)},
        {M::RspMsg100103, reply(&TradeSpi::onRspMsg100103)},
        {M::RspMsg101107, reply(&TradeSpi::onRspMsg101107)},
        {M::RspMsg100113, reply(&TradeSpi::onRspMsg100113)},
        {M::RspMsg100067, reply(&TradeSpi::onRspMsg100067)},
        {M::RspMsg100111, reply(&TradeSpi::onRspMsg100111)},
        {M::RspQryAccount, reply(&TradeSpi::onRspQryAccount)},
        {M::RspMsg100165, reply(&TradeSpi::onRspMsg100165)},
        {M::RspMsg100179, reply(&TradeSpi::onRspMsg100179)},
        {M::RspMsg200014, reply(&TradeSpi::onRspMsg200014)},
        {M::RspQryPosition, reply(&TradeSpi::onRspQryPosition)},
        {M::RspQryOrder, reply(&TradeSpi::onRspQryOrder)},
        {M::RspOrderInsert, reply(&TradeSpi::onRspOrderInsert)},
        {M::RspOrderUpdate, reply(&TradeSpi::onRspOrderUpdate)},
        {M::RspOrderCancel, reply(&TradeSpi::onRspOrderCancel)},
        {M::RspQryTrade, reply(&TradeSpi::onRspQryTrade)},
        {M::RspMsg200001, reply(&TradeSpi::onRspMsg200001)},
        {M::RspMsg200005, reply(&TradeSpi::onRspMsg200005)},
        {M::RspMsg200007, reply(&TradeSpi::onRspMsg200007)},
        {M::RspMsg200009, reply(&TradeSpi::onRspMsg200009)},
        {M::RspMsg200086, reply(&TradeSpi::onRspMsg200086)},
        // Plain pushes.
        {M::PushMsg100032, push(&TradeSpi::onPushMsg100032)},
        {M::PushMsg210000, push(&TradeSpi::onPushMsg210000)},
        {M::PushMsg210005, push(&TradeSpi::onPushMsg210005)},
        {M::PushMsg210012, push(&TradeSpi::onPushMsg210012)},
        // Logged pushes.
        {M::PushOrder, loggedPush("Order", 0, &TradeSpi::onPushOrder)},
        {M::PushTrade, loggedPush("Trade", 0, &TradeSpi::onPushTrade)},
        {M::PushCondOrderDetail, loggedPush("COND-ORDER-DETAIL", I::kConditionOrderDetail, &TradeSpi::onPushCondOrderDetail)},
        // Typed-copy pushes.
        {M::PushPosition, typedCopyPush("Position", I::kPosition, &TradeSpi::onPushPosition)},
        {M::PushStockLoanOrder, typedCopyPush("StockLoanOrder", I::kStockLoanOrder, &TradeSpi::onPushStockLoanOrder)},
        {M::PushStockLoanTrade, typedCopyPush("StockLoanTrade", I::kStockLoanTrade, &TradeSpi::onPushStockLoanTrade)},
        {M::PushStockLoanPosition,
         typedCopyPush("StockLoanPosition", I::kStockLoanPosition, &TradeSpi::onPushStockLoanPosition)},
        {M::PushStockLoanOrderInsertError, typedCopyPush("StockLoanOrderInsertError", I::kStockLoanOrderInsertError,
                                                         &TradeSpi::onPushStockLoanOrderInsertError)},
        {M::PushStockLoanOrderCancelError, typedCopyPush("StockLoanOrderCancelError", I::kStockLoanOrderCancelError,
                                                         &TradeSpi::onPushStockLoanOrderCancelError)},
        // Logged replies.
        {M::RspModifyPassword, loggedReply("ModifyPassword", &TradeSpi::onRspModifyPassword)},
        {M::RspStockLoanOrderInsert, loggedReply("StockLoanOrderInsert", &TradeSpi::onRspStockLoanOrderInsert)},
        {M::RspStockLoanOrderCancel, loggedReply("StockLoanOrderCancel", &TradeSpi::onRspStockLoanOrderCancel)},
        {M::RspQueryStockLoanOrder, loggedReply("QueryStockLoanOrder", &TradeSpi::onRspQueryStockLoanOrder)},
        {M::RspQueryStockLoanTrade, loggedReply("QueryStockLoanTrade", &TradeSpi::onRspQueryStockLoanTrade)},
        {M::RspQueryStockLoanPosition, loggedReply("QueryStockLoanPosition", &TradeSpi::onRspQueryStockLoanPosition)},
        // Conditional orders and IPO quantities.
        {M::RspCondOrderInsert,
         condOrderReply("COND-ORDER-INSERT", I::kRspCondOrderInsert, &TradeSpi::onRspCondOrderInsert)},
        {M::RspCondOrderCancel,
         condOrderReply("COND-ORDER-CANCEL", I::kRspCondOrderCancel, &TradeSpi::onRspCondOrderCancel)},
        {M::RspCondOrderUpdate,
         condOrderReply("COND-ORDER-UPDATE", I::kRspCondOrderUpdate, &TradeSpi::onRspCondOrderUpdate)},
        {M::RspQueryCondOrderDetail, condOrderDetailReply},
        {M::RspQryIPOInstrumentQty, ipoQuantityReply},
    };
    Routes built;
    // emplace keeps an existing entry, so if an id appeared twice the first row would win.
    for (const auto& [id, handler] : rows) built.emplace(static_cast<uint32_t>(id), handler);
    return built;
  }();
  return table;
}

}  // namespace

void notify(TradeSpi& spi, const proto::Message& message) {
  const auto found = routes().find(message.messageId());
  // A message id without a row is dropped silently.
  if (found != routes().end()) found->second(spi, message);
}

}  // namespace Veko
