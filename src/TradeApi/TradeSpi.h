#pragma once
// Callbacks of the trading client. Every callback has an empty default body:
// an application overrides only what it uses.
//
// Threading: all callbacks of one client run on its callback thread, one at a
// time, in the order the events happened. A callback may send requests
// through the same client, but must not call release().
//
// Lifetime: record pointers point into the received message or into a
// temporary copy and are valid only until the callback returns; copy what
// you keep.
//
// Argument lists:
//   (request id, last, record, info)  reply: `record` is the message's data
//       item or null; `info` its error item or null. A reply failed when
//       `info` is set and its ErrorID is not 0. `last` is true on the final
//       message of a multi-message reply.
//   (record)                          push.
//   (request id, info, record)        conditional order replies: `info` is
//       never null.
// Replies whose record layout belongs to the front get an untyped pointer.

#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/PasswordRecords.h"
#include "TradeApi/protocol/Records.h"
#include "TradeApi/protocol/StockLoanRecords.h"

#include <vector>

namespace Veko {

class TradeSpi {
 public:
  virtual ~TradeSpi() = default;

  // A connection to the front is up. Send reqUserLogin now: the client never
  // logs in by itself.
  virtual void onConnected() {}
  // -2: the connection was lost or an attempt failed (the client retries every
  // 5 s by itself); -4: the client was released (the last callback ever).
  virtual void onDisconnected(int /*reason*/) {}
  virtual void onRspError(int /*requestId*/, bool /*isLast*/, const RspInfoField* /*info*/) {}

  virtual void onRspUserLogin(int, bool, const RspUserLoginField*, const RspInfoField*) {}
  virtual void onRspMsg100003(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg100103(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg101107(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg100113(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg100067(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg100111(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspQryAccount(int, bool, const AccountField*, const RspInfoField*) {}
  virtual void onRspMsg100165(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg100179(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg200014(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspQryPosition(int, bool, const PositionField*, const RspInfoField*) {}
  virtual void onRspQryOrder(int, bool, const OrderField*, const RspInfoField*) {}
  virtual void onRspOrderInsert(int, bool, const OrderInsertField*, const RspInfoField*) {}
  virtual void onRspOrderUpdate(int, bool, const OrderUpdateField*, const RspInfoField*) {}
  virtual void onRspOrderCancel(int, bool, const OrderCancelField*, const RspInfoField*) {}
  virtual void onRspQryTrade(int, bool, const TradeField*, const RspInfoField*) {}
  virtual void onRspMsg200001(int, bool, const void*, const RspInfoField*) {}
  // One call per record of the message; `last` only on the final record of a
  // last message. A failed reply gives one call with a null record.
  virtual void onRspQryIPOInstrumentQty(int, bool, const IPOInstrumentQtyField*, const RspInfoField*) {}
  virtual void onRspMsg200005(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg200007(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg200009(int, bool, const void*, const RspInfoField*) {}
  virtual void onRspMsg200086(int, bool, const void*, const RspInfoField*) {}

  virtual void onPushMsg210012(const void*) {}
  virtual void onPushOrder(const OrderField*) {}
  virtual void onPushTrade(const TradeField*) {}
  // Not called when the push carries no position record.
  virtual void onPushPosition(const PositionField*) {}
  virtual void onPushMsg100032(const void*) {}
  virtual void onPushMsg210005(const void*) {}
  virtual void onPushMsg210000(const void*) {}

  // A reply without error and without record reports ErrorID -1001, "resp is null".
  virtual void onRspCondOrderInsert(int, const RspInfoField*, const RespCondOrderInsert*) {}
  virtual void onRspCondOrderCancel(int, const RspInfoField*, const RespCondOrderInsert*) {}
  virtual void onRspCondOrderUpdate(int, const RspInfoField*, const RespCondOrderInsert*) {}
  // The list is empty when the reply failed.
  virtual void onRspQueryCondOrderDetail(int, const RspInfoField*, const std::vector<const ConditionOrderDetail*>&) {}
  virtual void onPushCondOrderDetail(const ConditionOrderDetail*) {}

  virtual void onRspModifyPassword(int, bool, const RespModifyPassword*, const RspInfoField*) {}
  virtual void onRspStockLoanOrderInsert(int, bool, const RespStockLoanOrderInsert*, const RspInfoField*) {}
  virtual void onRspStockLoanOrderCancel(int, bool, const RespStockLoanOrderCancel*, const RspInfoField*) {}
  virtual void onRspQueryStockLoanOrder(int, bool, const StockLoanOrder*, const RspInfoField*) {}
  virtual void onRspQueryStockLoanTrade(int, bool, const StockLoanTrade*, const RspInfoField*) {}
  virtual void onRspQueryStockLoanPosition(int, bool, const StockLoanPosition*, const RspInfoField*) {}
  // Not called when the push carries no record of its type.
  virtual void onPushStockLoanOrder(const StockLoanOrder*) {}
  virtual void onPushStockLoanTrade(const StockLoanTrade*) {}
  virtual void onPushStockLoanPosition(const StockLoanPosition*) {}
  virtual void onPushStockLoanOrderInsertError(const StockLoanOrderInsertError*) {}
  virtual void onPushStockLoanOrderCancelError(const StockLoanOrderCancelError*) {}
};

}  // namespace Veko
