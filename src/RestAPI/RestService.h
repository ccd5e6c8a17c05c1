#pragma once
// The gateway service: where its units are put together, and the trading
// client's callback object, which hands each callback to the unit it
// concerns.
//
//   HTTP server ──routes──> OrderEndpoints, QueryEndpoints (+ AccountRefresh)
//                                 │                 │
//                                 v                 v
//   trading client <── TradingClient     TradingCache <── TradingSession
//        │ callbacks                          ^   (login, synchronisation)
//        └──────────> RestService ────────────┘   pushes, answers, refusals
//
// Threads:
//   HTTP workers     - the endpoints; they never wait: an order request (and
//                      an account refresh) leaves a pending entry behind and
//                      returns, answered by the trading callback or by its
//                      time limit, which runs on the request's connection.
//   session strand   - login, start of synchronisation, stop; the accounts
//                      following trades (AccountFollow).
//   callback thread  - every TradeSpi callback of the trading client.
//
// The service must be held by a shared pointer: the steps it posts to the
// strand keep only a weak reference to it.

#include "RestAPI/AccountFollow.h"
#include "RestAPI/AccountRefresh.h"
#include "RestAPI/EndpointCall.h"
#include "RestAPI/GatewayMetrics.h"
#include "RestAPI/GatewaySettings.h"
#include "RestAPI/HttpServer.h"
#include "RestAPI/OperatorConfig.h"
#include "RestAPI/OperatorListener.h"
#include "RestAPI/OrderApi.h"
#include "RestAPI/OrderEndpoints.h"
#include "RestAPI/QueryEndpoints.h"
#include "RestAPI/RequestIds.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingClient.h"
#include "RestAPI/TradingSession.h"
#include "TradeApi/TradeApi.h"
#include "TradeApi/TradeSpi.h"
#include "common/Clock.h"
#include "common/MetricsRegistry.h"
#include "common/XmlConfig.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>

namespace Veko::Gateway {

class RestService : public Veko::TradeSpi, public std::enable_shared_from_this<RestService> {
 public:
  // `executor`: where the session's steps and the stop step run (a strand is
  // made on it). `tradeApi`: the trading client, not yet initialised; the
  // service releases it. `clock`: for the account cache's age.
  RestService(boost::asio::any_io_executor executor, Veko::TradeApi* tradeApi, GatewaySettings settings,
              std::shared_ptr<const Veko::Base::Common::Clock> clock = Veko::Base::Common::systemClock());
  // Releases the trading client if no stop did, so that it never calls into a
  // destroyed service.
  ~RestService() override;
  RestService(const RestService&) = delete;
  RestService& operator=(const RestService&) = delete;

  // Prepares the listener and the routes and hands the trading client its
  // callback object and front. False (with an ERROR line) when the listen
  // address does not parse or the trading client refuses either; the client
  // is then released.
  bool init(std::shared_ptr<Veko::Base::Common::XmlConfig> config);
  // Listens, starts the trading session in the background and serves HTTP
  // on the calling thread until the service is stopped. False (the trading
  // client released, nothing sent) when the listener cannot be set up.
  bool start();

  // What a console signal does: posts the stop step to the strand.
  void requestStop();

  // The HTTP port once listening (the chosen one when the address says 0).
  std::uint16_t listenPort() const;
  // The operator listener's port once listening; 0 without one.
  std::uint16_t operatorPort() const;
  bool isReady() const { return m_session->isReady(); }
  const TradingSession& session() const { return *m_session; }
  const TradingCache& cache() const { return m_cache; }
  const AccountRefresh& accountRefresh() const { return m_accountRefresh; }
  // Whether trades make the accounts be asked for again (the operator listener is on).
  bool followsAccounts() const { return m_accountFollow != nullptr; }
  const OrderEndpoints& orderEndpoints() const { return m_orders; }
  Veko::Base::Common::MetricsRegistry& metricsRegistry() { return m_registry; }

  // TradeSpi: connection and session.
  void onConnected() override;
  void onDisconnected(int reason) override;
  void onRspUserLogin(int requestId, bool isLast, const RspUserLoginField* login,
                      const RspInfoField* info) override;
  // TradeSpi: start-up synchronisation (request id 0) and account refreshes.
  void onRspQryAccount(int requestId, bool isLast, const AccountField* account,
                       const RspInfoField* info) override;
  void onRspQryPosition(int requestId, bool isLast, const PositionField* position,
                        const RspInfoField* info) override;
  void onRspQryOrder(int requestId, bool isLast, const OrderField* order, const RspInfoField* info) override;
  void onRspQryTrade(int requestId, bool isLast, const TradeField* trade, const RspInfoField* info) override;
  // TradeSpi: order answers.
  void onRspOrderInsert(int requestId, bool isLast, const OrderInsertField* insert,
                        const RspInfoField* info) override;
  void onRspOrderUpdate(int requestId, bool isLast, const OrderUpdateField* update,
                        const RspInfoField* info) override;
  void onRspOrderCancel(int requestId, bool isLast, const OrderCancelField* cancel,
                        const RspInfoField* info) override;
  // TradeSpi: the front's general error reply.
  void onRspError(int requestId, bool isLast, const RspInfoField* info) override;
  // TradeSpi: pushes.
  void onPushOrder(const OrderField* order) override;
  void onPushTrade(const TradeField* trade) override;
  void onPushPosition(const PositionField* position) override;

 private:
  void publishRoutes();
  void registerMetrics();
  void onSessionState(SessionState state, const std::string& reason);
  void stopService();

  const GatewaySettings m_settings;
  const std::shared_ptr<const Veko::Base::Common::Clock> m_clock;
  // Before everything that counts into it, so that it goes last.
  Veko::Base::Common::MetricsRegistry m_registry;
  GatewayMetrics m_metrics;
  const CallMeter m_meter;
  const boost::asio::any_io_executor m_strand;
  std::shared_ptr<Veko::Base::Common::XmlConfig> m_config;
  std::shared_ptr<HttpServer> m_server;
  OperatorConfig m_operatorConfig;

  TradingClient m_client;
  TradingCache m_cache;
  RequestIds m_requestIds;
  std::shared_ptr<TradingSession> m_session;
  QueryEndpoints m_queries;
  AccountRefresh m_accountRefresh;
  OrderEndpoints m_orders;
  bool m_connectedBefore = false;  // under the session's state lock
  std::shared_ptr<OrderApi> m_orderApi;
  std::shared_ptr<AccountFollow> m_accountFollow;  // with the operator listener
  // Last, so that it stops (and drops its routes into the units above)
  // before they go.
  std::unique_ptr<OperatorListener> m_operator;
};

}  // namespace Veko::Gateway
