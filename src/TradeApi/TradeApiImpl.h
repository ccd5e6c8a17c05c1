#pragma once
// The trading client. Owns two I/O services with one thread each, m_started by
// start() and joined by release():
//   network thread  - sockets, timers, reconnects (the Communicator)
//   callback thread - every TradeSpi callback
//
// Every operation takes m_apiMutex. release() does not hold it while it waits
// for the threads: it marks the client stopped first, so a callback that
// sends a request during release gets kWrongState instead of a deadlock.

#include "TradeApi/TradeApi.h"
#include "TradeApi/protocol/RequestKinds.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Veko {

class Communicator;

class TradeApiImpl : public TradeApi {
 public:
  static constexpr const char* kApiVersion = "0.0.3";
  static constexpr int kAccessWay = 4;

  TradeApiImpl();

  int init(const TradeApiParam& param) override;
  int registerFront(const char* host, int port) override;
  int start() override;
  void release() override;

  int reqUserLogin(int requestId, const ReqUserLoginField* field) override;
  int reqMsg100002(int requestId, const Msg100002Request* field) override;
  int reqMsg100102(int requestId, const Msg100102Request* field) override;
  int reqMsg101106(int requestId, const Msg101106Request* field) override;
  int reqMsg100112(int requestId, const Msg100112Request* field) override;
  int reqMsg100066(int requestId, const Msg100066Request* field) override;
  int reqMsg100110(int requestId, const Msg100110Request* field) override;
  int reqQryAccount(int requestId, const QryAccountField* field) override;
  int reqMsg100164(int requestId, const Msg100164Request* field) override;
  int reqMsg100178(int requestId, const Msg100178Request* field) override;
  int reqMsg200013(int requestId, const Msg200013Request* field) override;
  int reqQryPosition(int requestId, const QryPositionField* field) override;
  int reqOrderInsert(int requestId, OrderInsertField* field) override;
  int reqOrderCancel(int requestId, const OrderCancelField* field) override;
  int reqOrderUpdate(int requestId, const OrderUpdateField* field) override;
  int reqQryOrder(int requestId, const QryOrderField* field) override;
  int reqQryTrade(int requestId, const QryTradeField* field) override;
  int reqMsg200000(int requestId, const Msg200000Request* field) override;
  int reqQryIPOInstrumentQty(int requestId, QryIPOInstrumentQtyField* field) override;
  int reqMsg200006(int requestId, const Msg200006Request* field) override;
  int reqMsg200008(int requestId, const Msg200008Request* field) override;
  int reqMsg200085(int requestId, const Msg200085Request* field) override;
  int reqMsg200004(int requestId, const Msg200004Request* field) override;
  int reqCondOrderInsert(int requestId, const ReqCondOrderInsert* field) override;
  int reqCondOrderCancel(int requestId, const RespCondOrderInsert* field) override;
  int reqCondOrderUpdate(int requestId, const ReqCondOrderInsert* field) override;
  int reqQueryCondOrderDetail(int requestId, const ReqQueryCondOrderDetail* field) override;
  int reqModifyPassword(int requestId, const ReqModifyPassword* field) override;
  int reqStockLoanOrderInsert(int requestId, const ReqStockLoanOrderInsert* field) override;
  int reqStockLoanOrderCancel(int requestId, const ReqStockLoanOrderCancel* field) override;
  int reqQueryStockLoanOrder(int requestId, const ReqQueryStockLoanOrder* field) override;
  int reqQueryStockLoanTrade(int requestId, const ReqQueryStockLoanTrade* field) override;
  int reqQueryStockLoanPosition(int requestId, const ReqQueryStockLoanPosition* field) override;

  // Delay between a failure and the next connection attempt; 5 s unless a
  // test shortens it. Takes effect at start().
  void setReconnectDelay(std::chrono::milliseconds delay);

  // The identity the client sends: "1:3;2:1;5:<local ip>;12:<mac>;".
  std::string terminalInfo() const;

  TradeApiTraffic traffic() const override;

 protected:
  // Only release() destroys the object.
  ~TradeApiImpl() override;

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // The one sending path of every request operation: kOk, kBadArgument,
  // kNotConnected or kWrongState.
  int send(const RequestKind& kind, const void* record, int requestId);
  void setLocalIp(const std::string& ip);
  std::string localIp() const;
  std::string macAddress() const;

  std::string m_frontHost;
  uint16_t m_frontPort = 0;
  TradeSpi* m_spi = nullptr;
  int m_started = 0;
  boost::asio::io_context m_callbackService;
  WorkGuard m_callbackWork;
  std::thread m_callbackThread;
  boost::asio::io_context m_networkService;
  WorkGuard m_networkWork;
  std::thread m_networkThread;
  std::shared_ptr<Communicator> m_communicator;
  mutable std::mutex m_apiMutex;
  const int m_accessWay = kAccessWay;
  // localIp is written on the network thread and read by request operations.
  mutable std::mutex m_identityMutex;
  std::string m_macAddress;
  std::string m_localIp;
  std::chrono::milliseconds m_reconnectDelay;
};

}  // namespace Veko
