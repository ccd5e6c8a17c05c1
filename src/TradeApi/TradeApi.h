#pragma once
// The trading client's operations.
//
// Usage: `new TradeApiImpl`, init(), registerFront(), start(); wait for
// TradeSpi::onConnected and send reqUserLogin; after a successful login send
// requests; finally release(), which destroys the object (never delete it).
//
// Every operation but release() returns an ApiResult as an int; each
// operation below lists the results it can give. Request operations give
// kOk, kBadArgument for a null record, kNotConnected or kWrongState. The
// client neither generates nor checks request ids, and keeps no table of
// outstanding requests: time-outs are the caller's.
//
// Operations may be called from any thread; they are serialised on one mutex.

#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/OpaqueRecords.h"
#include "TradeApi/protocol/PasswordRecords.h"
#include "TradeApi/protocol/Records.h"
#include "TradeApi/protocol/StockLoanRecords.h"

#include <chrono>
#include <cstdint>

namespace Veko {

class TradeSpi;

// What went over the link to the front since start(), every connection
// counted: bytes each way, and when the front was last heard from
// (heartbeats included; nothing heard yet when `heard` is false).
struct TradeApiTraffic {
  std::uint64_t bytesReceived = 0;
  std::uint64_t bytesSent = 0;
  bool heard = false;
  std::chrono::steady_clock::time_point lastReceived{};
};

// The results of the operations, which return them as int (the values are
// fixed: callers compare against the numbers too).
enum ApiResult : int {
  // Done. For a request: the message is in the connection's send queue; the
  // reply comes later through a TradeSpi callback, with the same request id.
  kOk = 0,
  // An argument is invalid: a null record or callback object, a port below
  // 1024. Nothing was done.
  kBadArgument = -1,
  // No connection right now (not yet connected, or between a loss and the
  // next reconnect), or the connection refused the data. Nothing is queued
  // or sent later.
  kNotConnected = -2,
  // The client is in the wrong state: a request before start() or after
  // release() began, or start() or registerFront() once started.
  kWrongState = -3,
};

struct TradeApiParam {
  // Not owned; must outlive the client. Must not be null.
  TradeSpi* spi = nullptr;
};

class TradeApi {
 public:
  virtual ~TradeApi() = default;

  // kOk, or kBadArgument when param.spi is null.
  virtual int init(const TradeApiParam& param) = 0;
  // kOk; kBadArgument for a port below 1024; kWrongState once started.
  virtual int registerFront(const char* host, int port) = 0;
  // Starts the network and callback threads and connects in the background
  // (reconnecting every 5 s for as long as it runs). kOk; kWrongState when
  // already started, or when init() never stored a callback object.
  virtual int start() = 0;
  // Disconnects, delivers onDisconnected(-4) after every queued callback,
  // joins the threads and destroys the object. Not from inside a callback.
  virtual void release() = 0;

  // Any thread; all zero before start() and from a client without a link.
  virtual TradeApiTraffic traffic() const { return TradeApiTraffic(); }

  // The client adds its identity (API version, MAC address, local IP, access
  // way) to a copy of the record; the caller's record is unchanged.
  virtual int reqUserLogin(int requestId, const ReqUserLoginField* field) = 0;
  virtual int reqMsg100002(int requestId, const Msg100002Request* field) = 0;
  virtual int reqMsg100102(int requestId, const Msg100102Request* field) = 0;
  virtual int reqMsg101106(int requestId, const Msg101106Request* field) = 0;
  virtual int reqMsg100112(int requestId, const Msg100112Request* field) = 0;
  virtual int reqMsg100066(int requestId, const Msg100066Request* field) = 0;
  virtual int reqMsg100110(int requestId, const Msg100110Request* field) = 0;
  virtual int reqQryAccount(int requestId, const QryAccountField* field) = 0;
  virtual int reqMsg100164(int requestId, const Msg100164Request* field) = 0;
  virtual int reqMsg100178(int requestId, const Msg100178Request* field) = 0;
  virtual int reqMsg200013(int requestId, const Msg200013Request* field) = 0;
  virtual int reqQryPosition(int requestId, const QryPositionField* field) = 0;
  // Writes the terminal information text into the caller's record, then sends it.
  virtual int reqOrderInsert(int requestId, OrderInsertField* field) = 0;
  virtual int reqOrderCancel(int requestId, const OrderCancelField* field) = 0;
  virtual int reqOrderUpdate(int requestId, const OrderUpdateField* field) = 0;
  virtual int reqQryOrder(int requestId, const QryOrderField* field) = 0;
  virtual int reqQryTrade(int requestId, const QryTradeField* field) = 0;
  virtual int reqMsg200000(int requestId, const Msg200000Request* field) = 0;
  virtual int reqQryIPOInstrumentQty(int requestId, QryIPOInstrumentQtyField* field) = 0;
  virtual int reqMsg200006(int requestId, const Msg200006Request* field) = 0;
  virtual int reqMsg200008(int requestId, const Msg200008Request* field) = 0;
  virtual int reqMsg200085(int requestId, const Msg200085Request* field) = 0;
  virtual int reqMsg200004(int requestId, const Msg200004Request* field) = 0;
  virtual int reqCondOrderInsert(int requestId, const ReqCondOrderInsert* field) = 0;
  // Takes back the record of the conditional order's insert reply.
  virtual int reqCondOrderCancel(int requestId, const RespCondOrderInsert* field) = 0;
  virtual int reqCondOrderUpdate(int requestId, const ReqCondOrderInsert* field) = 0;
  virtual int reqQueryCondOrderDetail(int requestId, const ReqQueryCondOrderDetail* field) = 0;
  virtual int reqModifyPassword(int requestId, const ReqModifyPassword* field) = 0;
  virtual int reqStockLoanOrderInsert(int requestId, const ReqStockLoanOrderInsert* field) = 0;
  virtual int reqStockLoanOrderCancel(int requestId, const ReqStockLoanOrderCancel* field) = 0;
  virtual int reqQueryStockLoanOrder(int requestId, const ReqQueryStockLoanOrder* field) = 0;
  virtual int reqQueryStockLoanTrade(int requestId, const ReqQueryStockLoanTrade* field) = 0;
  virtual int reqQueryStockLoanPosition(int requestId, const ReqQueryStockLoanPosition* field) = 0;
};

}  // namespace Veko
