/*
 * Names each request operation of the trading protocol as one constexpr RequestKind, which ties
 * the operation's name to its message id, the item type of its single record and the byte size of
 * that record. kAll holds a pointer to every kind. encodeRequest is the single entry point for
 * sending: it checks a record's size against the kind it is given, then passes the kind's ids and
 * the record's bytes to the lower-level encodeRequest overload. Adding an operation means adding a
 * kind, listing it in kAll and keeping its recordSize the sizeof of the struct callers will pass.
 */
#pragma once
// The request kinds of the trading protocol: for each request operation its
// message identifier, the item type of its one record and the record's size.
// The sending code looks its kind up here and encodes through one function.

#include <cstdint>
#include <memory>

#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/OpaqueRecords.h"
#include "TradeApi/protocol/PasswordRecords.h"
#include "TradeApi/protocol/Records.h"
#include "TradeApi/protocol/StockLoanRecords.h"

namespace Veko {

// One row of the request table; all fields are fixed when the kinds below are compiled, and
// nothing changes them at run time.
struct RequestKind {
  const char* operation;  // the trading API operation that sends it
  // Message id written into the encoded request; each kind below takes its own enumerator.
  MessageIDType messageId;
  // Item type of the request's one record, taken from the ItemType namespace.
  uint16_t itemType;
  // Expected byte size of the record, compared with sizeof(Record) in encodeRequest; uint16_t is
  // wide enough for every record here, the largest shown being a few hundred bytes.
  uint16_t recordSize;
};

namespace Requests {

using M = MessageIDType;
namespace I = ItemType;

// Being inline constexpr, each kind is a single object shared by every translation unit, so
// &kUserLogin has the same address everywhere and the pointers in kAll compare equal to addresses
// taken elsewhere.
inline constexpr RequestKind kUserLogin{"reqUserLogin", M::ReqUserLogin, I::kReqUserLogin,
                                        sizeof(ReqUserLoginField)};
inline constexpr RequestKind kMsg100002{"reqMsg100002", M::ReqMsg100002, I::kMsg100002,
                                        sizeof(Msg100002Request)};
inline constexpr RequestKind kMsg100102{"reqMsg100102", M::ReqMsg100102, I::kMsg100102,
                                        sizeof(Msg100102Request)};
inline constexpr RequestKind kMsg101106{"reqMsg101106", M::ReqMsg101106, I::kMsg101106,
                                        sizeof(Msg101106Request)};
inline constexpr RequestKind kMsg100112{"reqMsg100112", M::ReqMsg100112, I::kMsg100112,
                                        sizeof(Msg100112Request)};
inline constexpr RequestKind kMsg100066{"reqMsg100066", M::ReqMsg100066, I::kMsg100066,
                                        sizeof(Msg100066Request)};
inline constexpr RequestKind kMsg100110{"reqMsg100110", M::ReqMsg100110, I::kMsg100110,
                                        sizeof(Msg100110Request)};
inline constexpr RequestKind kQryAccount{"reqQryAccount", M::ReqQryAccount, I::kQryAccount,
                                         sizeof(QryAccountField)};
inline constexpr RequestKind kMsg100164{"reqMsg100164", M::ReqMsg100164, I::kMsg100164,
                                        sizeof(Msg100164Request)};
inline constexpr RequestKind kMsg100178{"reqMsg100178", M::ReqMsg100178, I::kMsg100178,
                                        sizeof(Msg100178Request)};
inline constexpr RequestKind kMsg200013{"reqMsg200013", M::ReqMsg200013, I::kMsg200013,
                                        sizeof(Msg200013Request)};
inline constexpr RequestKind kQryPosition{"reqQryPosition", M::ReqQryPosition, I::kQryPosition,
                                          sizeof(QryPositionField)};
inline constexpr RequestKind kOrderInsert{"reqOrderInsert", M::ReqOrderInsert, I::kOrderInsert,
                                          sizeof(OrderInsertField)};
inline constexpr RequestKind kOrderCancel{"reqOrderCancel", M::ReqOrderCancel, I::kOrderCancel,
                                          sizeof(OrderCancelField)};
inline constexpr RequestKind kOrderUpdate{"reqOrderUpdate", M::ReqOrderUpdate, I::kOrderUpdate,
                                          sizeof(OrderUpdateField)};
// Each kind's recordSize is sizeof of its record struct, so any change to a struct's layout moves
// the checked size with it.
inline constexpr RequestKind kQryOrder{"reqQryOrder", M::ReqQryOrder, I::kQryOrder, sizeof(QryOrderField)};
inline constexpr RequestKind kQryTrade{"reqQryTrade", M::ReqQryTrade, I::kQryTrade, sizeof(QryTradeField)};
inline constexpr RequestKind kMsg200000{"reqMsg200000", M::ReqMsg200000, I::kMsg200000,
                                        sizeof(Msg200000Request)};
inline constexpr RequestKind kQryIPOInstrumentQty{"reqQryIPOInstrumentQty", M::ReqQryIPOInstrumentQty,
                                                  I::kQryIPOInstrumentQty, sizeof(QryIPOInstrumentQtyField)};
inline constexpr RequestKind kMsg200006{"reqMsg200006", M::ReqMsg200006, I::kMsg200006,
                                        sizeof(Msg200006Request)};
inline constexpr RequestKind kMsg200008{"reqMsg200008", M::ReqMsg200008, I::kMsg200008,
                                        sizeof(Msg200008Request)};
inline constexpr RequestKind kMsg200085{"reqMsg200085", M::ReqMsg200085, I::kMsg200085,
                                        sizeof(Msg200085Request)};
inline constexpr RequestKind kMsg200004{"reqMsg200004", M::ReqMsg200004, I::kMsg200004,
                                        sizeof(Msg200004Request)};
// The insert kind and the update kind both record sizeof(ReqCondOrderInsert), so encodeRequest
// accepts the same struct for either operation.
inline constexpr RequestKind kCondOrderInsert{"reqCondOrderInsert", M::ReqCondOrderInsert,
                                              I::kCondOrderInsert, sizeof(ReqCondOrderInsert)};
inline constexpr RequestKind kCondOrderCancel{"reqCondOrderCancel", M::ReqCondOrderCancel,
                                              I::kCondOrderCancel, sizeof(RespCondOrderInsert)};
inline constexpr RequestKind kCondOrderUpdate{"reqCondOrderUpdate", M::ReqCondOrderUpdate,
                                              I::kCondOrderUpdate, sizeof(ReqCondOrderInsert)};
inline constexpr RequestKind kQueryCondOrderDetail{"reqQueryCondOrderDetail", M::ReqQueryCondOrderDetail,
                                                   I::kQueryCondOrderDetail, sizeof(ReqQueryCondOrderDetail)};
inline constexpr RequestKind kModifyPassword{"reqModifyPassword", M::ReqModifyPassword, I::kModifyPassword,
                                             sizeof(ReqModifyPassword)};
inline constexpr RequestKind kStockLoanOrderInsert{"reqStockLoanOrderInsert", M::ReqStockLoanOrderInsert,
                                                   I::kStockLoanOrderInsert, sizeof(ReqStockLoanOrderInsert)};
inline constexpr RequestKind kStockLoanOrderCancel{"reqStockLoanOrderCancel", M::ReqStockLoanOrderCancel,
                                                   I::kStockLoanOrderCancel, sizeof(ReqStockLoanOrderCancel)};
inline constexpr RequestKind kQueryStockLoanOrder{"reqQueryStockLoanOrder", M::ReqQueryStockLoanOrder,
                                                  I::kQueryStockLoanOrder, sizeof(ReqQueryStockLoanOrder)};
inline constexpr RequestKind kQueryStockLoanTrade{"reqQueryStockLoanTrade", M::ReqQueryStockLoanTrade,
                                                  I::kQueryStockLoanTrade, sizeof(ReqQueryStockLoanTrade)};
// Last kind; its record is only the common 96-byte request head, so a caller must pass a
// ReqQueryStockLoanPosition and nothing larger.
inline constexpr RequestKind kQueryStockLoanPosition{"reqQueryStockLoanPosition",
                                                     M::ReqQueryStockLoanPosition, I::kQueryStockLoanPosition,
                                                     sizeof(ReqQueryStockLoanPosition)};

// Every kind, in the order of the trading API's operations.
inline constexpr const RequestKind* kAll[] = {
    &kUserLogin,
    &kMsg100002,
    &kMsg100102,
    &kMsg101106,
    &kMsg100112,
    &kMsg100066,
    &kMsg100110,
    &kQryAccount,
    &kMsg100164,
    &kMsg100178,
    &kMsg200013,
    &kQryPosition,
    &kOrderInsert,
    &kOrderCancel,
    &kOrderUpdate,
    &kQryOrder,
    &kQryTrade,
    &kMsg200000,
    &kQryIPOInstrumentQty,
    &kMsg200006,
    &kMsg200008,
    &kMsg200085,
    &kMsg200004,
    &kCondOrderInsert,
    &kCondOrderCancel,
    &kCondOrderUpdate,
    &kQueryCondOrderDetail,
    &kModifyPassword,
    &kStockLoanOrderInsert,
    &kStockLoanOrderCancel,
    &kQueryStockLoanOrder,
    &kQueryStockLoanTrade,
    &kQueryStockLoanPosition,
};

}  // namespace Requests

// Encodes the record as the one item of a request of this kind. Empty when
// the record's type does not have the kind's size (a record handed to the
// wrong kind).
template <class Record>
std::shared_ptr<Encoder> encodeRequest(const RequestKind& kind, int requestId, const Record& record) {
  // Only sizes are compared, so a record of another type with the same size passes. Example: a
  // ReqStockLoanOrderCancel, 216 bytes, given kStockLoanOrderInsert, whose recordSize is 204,
  // yields nullptr and nothing is encoded.
  if (sizeof(Record) != kind.recordSize) return nullptr;
  // This call takes five arguments, so it resolves to the non-template overload rather than back
  // to this three-argument template; the record is handed over as its address and byte length
  // together with the kind's message id and item type.
  return encodeRequest(kind.messageId, kind.itemType, &record, sizeof(Record), requestId);
}

}  // namespace Veko
