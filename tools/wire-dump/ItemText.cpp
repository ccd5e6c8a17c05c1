/*
 * Maps an item of a received message to its log text for the dump. Two tables hold plain function
 * pointers: one keyed by item type, the other by message identifier. Each entry views the item as
 * one record type and renders it with recordText. itemText tries the item-type table first. It
 * falls back to the message-identifier table only for the item that is the message's own record.
 * Several item types share one record layout, such as the conditional-order cancel and its
 * responses.
 */
#include "wire-dump/ItemText.h"

#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/RecordText.h"

namespace WireDump {

namespace {

using TextOf = std::string (*)(const proto::Message&, const proto::StructData&);

// Every instantiation has the TextOf signature, so one pointer type serves both tables. The item's
// bytes are read through the message's view as Record.
template <class Record>
std::string textOf(const proto::Message& message, const proto::StructData& item) {
  return Veko::recordText(*message.viewAs<Record>(item));
}

struct ItemTypeText {
  uint16_t itemType;
  TextOf text;
};

namespace I = Veko::ItemType;

// clang-format off
const ItemTypeText kByItemType[] = {
    {I::kRspInfo, textOf<Veko::RspInfoField>},
    {I::kPosition, textOf<Veko::PositionField>},
    {I::kModifyPassword, textOf<Veko::ReqModifyPassword>},
    {I::kQryIPOInstrumentQty, textOf<Veko::QryIPOInstrumentQtyField>},
    {I::kCondOrderInsert, textOf<Veko::ReqCondOrderInsert>},
    {I::kCondOrderUpdate, textOf<Veko::ReqCondOrderInsert>},
    {I::kRspCondOrderInsert, textOf<Veko::RespCondOrderInsert>},
    {I::kCondOrderCancel, textOf<Veko::RespCondOrderInsert>},
    {I::kRspCondOrderCancel, textOf<Veko::RespCondOrderInsert>},
    {I::kRspCondOrderUpdate, textOf<Veko::RespCondOrderInsert>},
    {I::kConditionOrderDetail, textOf<Veko::ConditionOrderDetail>},
    {I::kQueryCondOrderDetail, textOf<Veko::ReqQueryCondOrderDetail>},
    {I::kStockLoanOrderInsert, textOf<Veko::ReqStockLoanOrderInsert>},
    {I::kStockLoanOrderCancel, textOf<Veko::ReqStockLoanOrderCancel>},
    {I::kQueryStockLoanOrder, textOf<Veko::ReqQueryStockLoanOrder>},
    {I::kQueryStockLoanTrade, textOf<Veko::ReqQueryStockLoanTrade>},
    {I::kQueryStockLoanPosition, textOf<Veko::ReqQueryStockLoanPosition>},
    {I::kStockLoanOrder, textOf<Veko::StockLoanOrder>},
    {I::kStockLoanTrade, textOf<Veko::StockLoanTrade>},
    {I::kStockLoanPosition, textOf<Veko::StockLoanPosition>},
    {I::kStockLoanOrderInsertError, textOf<Veko::StockLoanOrderInsertError>},
    {I::kStockLoanOrderCancelError, textOf<Veko::StockLoanOrderCancelError>},
};
// clang-format on

struct PositionalText {
  Veko::MessageIDType messageId;
  TextOf text;
};

using M = Veko::MessageIDType;

// Messages whose record travels under an item type nobody checks.
const PositionalText kByPosition[] = {
    {M::PushOrder, textOf<Veko::OrderField>},         {M::RspQryOrder, textOf<Veko::OrderField>},
    {M::PushTrade, textOf<Veko::TradeField>},         {M::RspQryTrade, textOf<Veko::TradeField>},
    {M::RspQryPosition, textOf<Veko::PositionField>},
};

}  // namespace

std::optional<std::string> itemText(const proto::Message& message, const proto::StructData& item) {
  for (const ItemTypeText& entry : kByItemType) {
    // The first entry with an equal item type wins. A type missing from the table falls through to
    // the positional lookup.
    if (entry.itemType == item.itemType) return entry.text(message, item);
  }
  // Compared by address: only the message's own record may be named by its message identifier. Any
  // other item with an unlisted type gets no text.
  if (&item != message.record()) return std::nullopt;
  for (const PositionalText& entry : kByPosition) {
    // messageId() is compared as a uint32_t, so the enum value is cast to match.
    if (static_cast<uint32_t>(entry.messageId) == message.messageId()) return entry.text(message, item);
  }
  return std::nullopt;
}

}  // namespace WireDump
