/*
 * Names the message identifiers carried in the u32 messageId word of a body and the u16 types that
 * label each item, and derives a reply's identifier from its request's by plain arithmetic in
 * replyTo.
 */
#pragma once
// Message identifiers and item types of the trading protocol.
//
// A reply carries its request's identifier plus one and echoes the request id;
// the pushes and the error reply answer no request of their own. Any other
// identifier may arrive too: it is cut like the others and ignored.

#include <cstdint>

namespace Veko {

// The uint32_t base matches the u32 messageId word of the header, so any received identifier is a
// valid value of this type, whether or not an enumerator names it.
enum class MessageIDType : uint32_t {
  // Error reply to a request: RspInfoField only.
  RspError = 3,

  // Each request below is followed by its reply one higher, which is what replyTo relies on:
  // ReqOrderInsert 0x100004 plus one gives RspOrderInsert 0x100005.
  ReqUserLogin = 0x100000,
  RspUserLogin = 0x100001,
  ReqMsg100002 = 0x100002,
  RspMsg100003 = 0x100003,
  ReqOrderInsert = 0x100004,
  RspOrderInsert = 0x100005,
  ReqOrderUpdate = 0x100006,
  RspOrderUpdate = 0x100007,
  ReqOrderCancel = 0x100008,
  RspOrderCancel = 0x100009,
  ReqQryPosition = 0x100050,
  RspQryPosition = 0x100051,
  ReqQryOrder = 0x100052,
  RspQryOrder = 0x100053,
  ReqQryTrade = 0x100056,
  RspQryTrade = 0x100057,
  ReqMsg100066 = 0x100066,
  RspMsg100067 = 0x100067,
  ReqMsg100102 = 0x100102,
  RspMsg100103 = 0x100103,
  ReqQryAccount = 0x100104,
  RspQryAccount = 0x100105,
  ReqMsg100110 = 0x100110,
  RspMsg100111 = 0x100111,
  ReqMsg100112 = 0x100112,
  RspMsg100113 = 0x100113,
  ReqMsg100164 = 0x100164,
  RspMsg100165 = 0x100165,
  ReqMsg100178 = 0x100178,
  RspMsg100179 = 0x100179,
  ReqMsg101106 = 0x101106,
  RspMsg101107 = 0x101107,
  ReqModifyPassword = 0x101112,
  RspModifyPassword = 0x101113,
  ReqMsg200000 = 0x200000,
  RspMsg200001 = 0x200001,
  ReqQryIPOInstrumentQty = 0x200002,
  RspQryIPOInstrumentQty = 0x200003,
  ReqMsg200004 = 0x200004,
  RspMsg200005 = 0x200005,
  ReqMsg200006 = 0x200006,
  RspMsg200007 = 0x200007,
  ReqMsg200008 = 0x200008,
  RspMsg200009 = 0x200009,
  ReqMsg200013 = 0x200013,
  RspMsg200014 = 0x200014,
  ReqStockLoanOrderInsert = 0x200060,
  RspStockLoanOrderInsert = 0x200061,
  ReqStockLoanOrderCancel = 0x200062,
  RspStockLoanOrderCancel = 0x200063,
  ReqQueryStockLoanOrder = 0x200064,
  RspQueryStockLoanOrder = 0x200065,
  ReqQueryStockLoanTrade = 0x200066,
  RspQueryStockLoanTrade = 0x200067,
  ReqQueryStockLoanPosition = 0x200068,
  RspQueryStockLoanPosition = 0x200069,
  ReqMsg200085 = 0x200085,
  RspMsg200086 = 0x200086,
  // The conditional order pairs sit in a range of their own but keep the same plus-one step, e.g.
  // ReqCondOrderCancel 0x1100005 to RspCondOrderCancel 0x1100006.
  ReqCondOrderInsert = 0x1100001,
  RspCondOrderInsert = 0x1100002,
  ReqCondOrderUpdate = 0x1100003,
  RspCondOrderUpdate = 0x1100004,
  ReqCondOrderCancel = 0x1100005,
  RspCondOrderCancel = 0x1100006,
  ReqQueryCondOrderDetail = 0x1100008,
  RspQueryCondOrderDetail = 0x1100009,

  // Pushes.
  PushOrder = 0x100030,
  PushTrade = 0x100031,
  PushMsg100032 = 0x100032,
  PushPosition = 0x100034,
  PushStockLoanOrder = 0x20006a,
  PushStockLoanTrade = 0x20006b,
  PushStockLoanPosition = 0x20006c,
  PushStockLoanOrderInsertError = 0x200083,
  PushStockLoanOrderCancelError = 0x200084,
  PushMsg210000 = 0x210000,
  PushMsg210005 = 0x210005,
  PushMsg210012 = 0x210012,
  // PushCondOrderDetail falls between RspCondOrderCancel and ReqQueryCondOrderDetail, so
  // replyTo(RspCondOrderCancel) lands on it; replyTo gives a meaningful answer only for Req
  // values.
  PushCondOrderDetail = 0x1100007,
};

// The identifier of the reply to a request.
constexpr MessageIDType replyTo(MessageIDType request) {
  // There is no lookup: any value gets plus one, so replyTo(PushOrder) yields 0x100031, which is
  // PushTrade, and replyTo(RspError) yields 4, which no enumerator names.
  return static_cast<MessageIDType>(static_cast<uint32_t>(request) + 1);
}

// Item types: the kind of record an item carries.
namespace ItemType {
// Message sets this type apart from every other: record() picks the last item of any other type,
// and rspInfoItem() picks the last item of this one.
inline constexpr uint16_t kRspInfo = 1;
inline constexpr uint16_t kReqUserLogin = 2;
inline constexpr uint16_t kMsg100002 = 4;
inline constexpr uint16_t kMsg100066 = 6;
inline constexpr uint16_t kQryOrder = 8;
inline constexpr uint16_t kQryAccount = 10;
inline constexpr uint16_t kMsg100110 = 12;
inline constexpr uint16_t kQryPosition = 14;
// A position push carries its PositionField under 15, not under the query's 14, so it is looked up
// with this type.
inline constexpr uint16_t kPosition = 15;
inline constexpr uint16_t kMsg100112 = 16;
inline constexpr uint16_t kMsg100102 = 18;
inline constexpr uint16_t kQryTrade = 20;
inline constexpr uint16_t kMsg100178 = 22;
inline constexpr uint16_t kMsg100164 = 24;
inline constexpr uint16_t kOrderInsert = 26;
inline constexpr uint16_t kOrderCancel = 28;
inline constexpr uint16_t kOrderUpdate = 30;
inline constexpr uint16_t kModifyPassword = 40;
inline constexpr uint16_t kMsg101106 = 59;
inline constexpr uint16_t kMsg200000 = 61;
inline constexpr uint16_t kQryIPOInstrumentQty = 63;
inline constexpr uint16_t kIPOInstrumentQty = 64;
inline constexpr uint16_t kMsg200006 = 65;
inline constexpr uint16_t kMsg200008 = 66;
inline constexpr uint16_t kMsg200004 = 67;
inline constexpr uint16_t kMsg200013 = 82;
inline constexpr uint16_t kCondOrderInsert = 96;
inline constexpr uint16_t kRspCondOrderInsert = 97;
inline constexpr uint16_t kCondOrderCancel = 98;
inline constexpr uint16_t kRspCondOrderCancel = 99;
inline constexpr uint16_t kCondOrderUpdate = 100;
inline constexpr uint16_t kRspCondOrderUpdate = 101;
inline constexpr uint16_t kConditionOrderDetail = 102;
inline constexpr uint16_t kQueryCondOrderDetail = 103;
inline constexpr uint16_t kStockLoanOrderInsert = 304;
inline constexpr uint16_t kStockLoanOrderCancel = 306;
inline constexpr uint16_t kQueryStockLoanOrder = 308;
inline constexpr uint16_t kQueryStockLoanTrade = 309;
inline constexpr uint16_t kQueryStockLoanPosition = 310;
inline constexpr uint16_t kStockLoanOrder = 311;
inline constexpr uint16_t kStockLoanTrade = 312;
inline constexpr uint16_t kStockLoanPosition = 313;
// These two carry the rejected stock loan request followed by an error number and text; RecordText
// prints them from the embedded Request.
inline constexpr uint16_t kStockLoanOrderInsertError = 330;
inline constexpr uint16_t kStockLoanOrderCancelError = 331;
// The largest type here is 332; every value must fit the u16 itemType of the item header, so none
// may exceed 0xFFFF.
inline constexpr uint16_t kMsg200085 = 332;
}  // namespace ItemType

}  // namespace Veko
