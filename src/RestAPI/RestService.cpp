/*
 * Ties the trading client's callbacks to the gateway. Answers to queries go to the session or the
 * account refresh, answers to order requests go to the order API or the order endpoints, and
 * pushes go into the cache. init reads the listen address, the connection cap and the operator
 * settings, then builds the HTTP server with its routes and, when enabled, the operator listener,
 * order API and account follow. start opens the listeners before the session starts and then
 * blocks in run(). Stop requests are posted to the strand the session also works on.
 */
#include "RestAPI/RestService.h"

#include "common/Log.h"
#include "common/ProcessMetrics.h"
#include "common/Url.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cstdlib>

namespace Veko::Gateway {

// The strand wraps the given executor and is shared by the session, the order API, the account
// follow and stop requests. The account refresh answers its parked waiters through
// m_queries.answerAccounts.
RestService::RestService(boost::asio::any_io_executor executor, Veko::TradeApi* tradeApi, GatewaySettings settings,
                         std::shared_ptr<const Veko::Base::Common::Clock> clock)
    : m_settings(settings),
      m_clock(std::move(clock)),
      m_metrics(m_registry),
      m_meter{m_metrics, *m_clock},
      m_strand(boost::asio::make_strand(std::move(executor))),
      m_client(tradeApi),
      m_cache(m_clock),
      m_session(std::make_shared<TradingSession>(m_strand, m_client, m_cache, m_clock)),
      m_queries(*m_session, m_cache, m_accountRefresh),
      m_accountRefresh(*m_session, m_client, m_cache, m_requestIds, m_meter, settings.answerTimeout,
                       settings.accountRefreshAge, [this](AccountWaiter& waiter) { m_queries.answerAccounts(waiter); }),
      m_orders(*m_session, m_client, m_cache, m_requestIds, m_meter, settings.answerTimeout) {
  // Every state change reaches the cache's status and the metrics through onSessionState.
  m_session->setStateObserver(
      [this](SessionState state, const std::string& reason) { onSessionState(state, reason); });
  registerMetrics();
}

RestService::~RestService() {
  m_client.release();
}

// Each failure below releases the client and returns false. weak_from_this is empty unless the
// service is already owned by a shared_ptr, and in that case the signal handler and the account
// follow would do nothing.
bool RestService::init(std::shared_ptr<Veko::Base::Common::XmlConfig> config) {
  m_config = std::move(config);

  // Listening elsewhere than configured (every interface, a random port)
  // while the ready line names the configured text would mislead whoever
  // reads it, and could offer trading to the network; refused instead.
  HttpServerSettings http;
  http.workers = m_settings.httpWorkers;
  const std::string listenAddr = m_config->getValue("/configure/APP/listenAddr", "");
  if (!Veko::Base::Common::parseListenAddress(listenAddr, http.bindAddress, http.port)) {
    LOG_ERROR_GBK("", "/configure/APP/listenAddr [%s] is not a listen address (scheme://host:port)",
                  listenAddr.c_str());
    m_client.release();
    return false;
  }
  // A cap of the operator's may only lower the one the descriptors allow.
  const std::string cap = m_config->getValue("/configure/APP/maxConnections", "");
  if (!cap.empty()) {
    char* end = nullptr;
    // Only plain digits pass, so "+5", " 5" and "5x" are refused, as is 0. A number too large for
    // strtoull yields its largest value, and the min then keeps the descriptor limit.
    const unsigned long long value = std::strtoull(cap.c_str(), &end, 10);
    if (cap.find_first_not_of("0123456789") != std::string::npos || value == 0 || *end != '\0') {
      LOG_ERROR_GBK("", "/configure/APP/maxConnections [%s] is not a positive number", cap.c_str());
      m_client.release();
      return false;
    }
    http.maxConnections = std::min<std::size_t>(http.maxConnections, value);
  }

  if (!readOperatorConfig(*m_config, m_operatorConfig)) {
    m_client.release();
    return false;
  }
  m_operatorConfig.eventQueueBytes = m_settings.eventQueueBytes;
  if (m_operatorConfig.enabled) {
    // The operator listener's connections and the journal's files take
    // descriptors too.
    const std::size_t reserve = OperatorServerSettings().maxConnections + 8;
    // For example, with a limit of 100 and a reserve of 40, 60 remain. With a limit of 30 the
    // subtraction is skipped, which gives 0, and the floor raises it to 16.
    http.maxConnections = std::max<std::size_t>(16, http.maxConnections > reserve ? http.maxConnections - reserve : 0);
    std::string scheme;
    std::string frontHost;
    int frontPort = 0;
    // The front's host and port only form the host:port text the operator listener is given.
    Veko::Base::Common::parseUrl(m_config->getValue("/configure/TradeAPI/host", ""), scheme, frontHost, frontPort);
    m_operator = std::make_unique<OperatorListener>(
        m_operatorConfig, OperatorListener::Sources{*m_session, m_cache, m_client, m_metrics, m_registry, m_clock,
                                                    frontHost + ":" + std::to_string(frontPort)});
    m_cache.setEventHub(m_operator->hub());
    m_orderApi = OrderApi::open(OrderApi::Parts{*m_session, m_client, m_cache, m_requestIds, m_metrics, m_clock, m_strand,
                                                m_settings.answerTimeout},
                                m_operatorConfig.journalPath, m_operatorConfig.journalSync);
    if (!m_orderApi) {
      m_client.release();
      return false;
    }
    m_orderApi->addRoutes(m_operator->server());
    // The observer holds the order API by shared pointer, so order updates reach it for as long as
    // the cache keeps the observer.
    m_cache.setOrderObserver([api = m_orderApi](const OrderField& order) { api->onOrder(order); });
    // The follow callback locks a weak pointer, so a follow timer that fires after the service is
    // gone reports NotSent instead of touching it.
    m_accountFollow = AccountFollow::create(
        m_strand,
        [weak = weak_from_this()](const boost::asio::any_io_executor& timers) {
          const auto self = weak.lock();
          return self ? self->m_accountRefresh.refreshUnasked(timers) : AccountRefresh::Unasked::NotSent;
        },
        m_clock, m_settings.accountFollowInterval);
  }
  m_server = HttpServer::create(http);
  publishRoutes();
  m_server->setSignalHandler([weak = weak_from_this()](int) {
    if (const auto self = weak.lock()) self->requestStop();
  });

  // The result of init is the session's setUp, which is given the configuration and this service.
  return m_session->setUp(*m_config, *this);
}

bool RestService::start() {
  // The listeners first: a gateway that cannot serve must not trade.
  if (!m_server || !m_server->open() || (m_operator && !m_operator->start())) {
    // When a listener fails to open, the session is stopped before it was ever started, and no
    // run() takes place.
    m_session->stop();
    return false;
  }
  m_session->start();
  m_server->run();
  // run() also returns when the server fails; the trading client must not
  // outlive the server then either.
  if (m_operator) m_operator->stop();
  if (m_accountFollow) m_accountFollow->stop();
  m_session->stop();
  return true;
}

void RestService::requestStop() {
  // Posted to the strand so that stopService runs in turn with the session's other work. The weak
  // pointer makes a post that outlives the service do nothing.
  boost::asio::post(m_strand, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->stopService();
  });
}

std::uint16_t RestService::listenPort() const {
  // Returns 0 until init has built the server.
  return m_server ? m_server->port() : 0;
}

std::uint16_t RestService::operatorPort() const {
  return m_operator ? m_operator->port() : 0;
}

void RestService::publishRoutes() {
  using Endpoint = void (*)(RestService&, EndpointCall, const std::string&);
  struct Route {
    EndpointId id;
    Endpoint endpoint;
  };
  // Captureless lambdas convert to plain function pointers, so one static table serves every
  // instance. Each entry forwards to m_orders or m_queries.
  static const Route kRoutes[] = {
      {EndpointId::kOrderInsert, [](RestService& s, EndpointCall c, auto& b) { s.m_orders.insert(std::move(c), b); }},
      {EndpointId::kOrderModify, [](RestService& s, EndpointCall c, auto& b) { s.m_orders.modify(std::move(c), b); }},
      {EndpointId::kOrderCancel, [](RestService& s, EndpointCall c, auto& b) { s.m_orders.cancel(std::move(c), b); }},
      {EndpointId::kQueryOrder, [](RestService& s, EndpointCall c, auto& b) { s.m_queries.orders(std::move(c), b); }},
      {EndpointId::kQueryTrade, [](RestService& s, EndpointCall c, auto& b) { s.m_queries.trades(std::move(c), b); }},
      {EndpointId::kQueryPosition,
       [](RestService& s, EndpointCall c, auto& b) { s.m_queries.positions(std::move(c), b); }},
      {EndpointId::kQueryAccount,
       [](RestService& s, EndpointCall c, auto& b) { s.m_queries.accounts(std::move(c), b); }},
  };
  // Handlers run only while the server runs, which is inside start().
  for (const Route& route : kRoutes) {
    m_server->addRoute(std::string(endpointPath(route.id)),
                       [this, route](const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
                         // Each request gets its own EndpointCall, carrying the route's id and the
                         // shared meter.
                         route.endpoint(*this, EndpointCall(exchange, keepAlive, route.id, m_meter), body);
                       });
  }
}

void RestService::registerMetrics() {
  using Veko::Base::Common::MetricsRegistry;
  m_registry.gaugeCallback("gateway_ready", "1 while the trading endpoints are open, else 0.",
                           [this] { return m_session->isReady() ? 1.0 : 0.0; });
  m_registry.gaugeCallback("gateway_front_connected", "1 while connected to the trading front, else 0.", [this] {
    const SessionState state = m_session->state();
    // The front counts as connected in every state except connecting and stopping.
    return state == SessionState::kConnecting || state == SessionState::kStopping ? 0.0 : 1.0;
  });
  m_registry.gaugeCallback("gateway_pending_requests", "Requests waiting for the trading front's answer.", [this] {
    // Counts the order endpoints' waiting requests plus the account refresh's parked waiters.
    return static_cast<double>(m_orders.pendingCount() + m_accountRefresh.waiterCount());
  });
  auto& cached = m_registry.gaugeFamily("gateway_cached_records", "Records in the gateway's caches.", {"kind"});
  Veko::Base::Common::registerProcessMetrics(m_registry);
  cached.addCallback({"order"}, [this] { return static_cast<double>(m_cache.counts().orders); });
  cached.addCallback({"trade"}, [this] { return static_cast<double>(m_cache.counts().trades); });
  cached.addCallback({"position"}, [this] { return static_cast<double>(m_cache.counts().positions); });
  cached.addCallback({"account"}, [this] { return static_cast<double>(m_cache.counts().accounts); });
  cached.addCallback({"rejected_order"}, [this] { return static_cast<double>(m_cache.counts().refusedInserts); });
  auto& bytes = m_registry.counterFamily("gateway_front_bytes_total", "Bytes over the link to the trading front.",
                                         {"direction"});
  bytes.addCallback({"received"}, [this] { return static_cast<double>(m_client.traffic().bytesReceived); });
  bytes.addCallback({"sent"}, [this] { return static_cast<double>(m_client.traffic().bytesSent); });
}

void RestService::onSessionState(SessionState state, const std::string& reason) {
  m_cache.setStatus(sessionStateText(state), reason);
  if (state == SessionState::kLoggingIn) {
    // The first LoggingIn is the first connection and each later one is a reconnect, so three
    // logins count two reconnects.
    if (m_connectedBefore) m_metrics.reconnects().inc();
    m_connectedBefore = true;
  } else if (state == SessionState::kLoginRefused) {
    m_metrics.loginFailures().inc();
  }
}

void RestService::stopService() {
  m_session->stop();
  if (m_server) m_server->stop();
}

void RestService::onConnected() {
  m_session->onConnected();
}

void RestService::onDisconnected(int reason) {
  m_session->onDisconnected(reason);
}

void RestService::onRspUserLogin(int, bool, const RspUserLoginField*, const RspInfoField* info) {
  m_session->onLoginAnswer(info);
}

void RestService::onRspQryAccount(int requestId, bool isLast, const AccountField* account, const RspInfoField*) {
  // Id 0 is the synchronisation's; any other is a refresh's.
  if (requestId == 0) {
    m_session->onAccounts(isLast, account);
  } else if (!m_accountRefresh.onAnswer(requestId, isLast, account)) {
    LOG_WARN_GBK("", "not found in m_AsyncQueryAccounts [rid|%d]", requestId);
  }
}

void RestService::onRspQryPosition(int, bool isLast, const PositionField* position, const RspInfoField*) {
  m_session->onPositions(isLast, position);
}

void RestService::onRspQryOrder(int, bool isLast, const OrderField* order, const RspInfoField*) {
  m_session->onOrders(isLast, order);
}

void RestService::onRspQryTrade(int, bool isLast, const TradeField* trade, const RspInfoField*) {
  m_session->onTrades(isLast, trade);
}

// The order API and the seven endpoints share one sequence of request ids:
// an answer is the API's when it knows the id, the endpoints' otherwise.

void RestService::onRspOrderInsert(int requestId, bool, const OrderInsertField* insert, const RspInfoField* info) {
  // The order API takes the answer when it knows the id; otherwise the answer falls through to the
  // endpoints.
  if (m_orderApi && m_orderApi->onInsertAnswer(requestId, insert, info)) return;
  m_orders.onInsertAnswer(requestId, insert, info);
}

void RestService::onRspOrderUpdate(int requestId, bool, const OrderUpdateField* update, const RspInfoField* info) {
  if (m_orderApi && m_orderApi->onUpdateAnswer(requestId, update, info)) return;
  m_orders.onUpdateAnswer(requestId, update, info);
}

void RestService::onRspOrderCancel(int requestId, bool, const OrderCancelField* cancel, const RspInfoField* info) {
  if (m_orderApi && m_orderApi->onCancelAnswer(requestId, cancel, info)) return;
  m_orders.onCancelAnswer(requestId, cancel, info);
}

void RestService::onRspError(int requestId, bool, const RspInfoField* info) {
  if (m_orderApi && m_orderApi->onErrorReply(requestId, info)) return;
  m_orders.onErrorReply(requestId, info);
}

void RestService::onPushOrder(const OrderField* order) {
  // A null push is ignored.
  if (order != nullptr) m_cache.storeOrder(*order);
}

void RestService::onPushTrade(const TradeField* trade) {
  if (trade == nullptr) return;
  m_cache.storeTrade(*trade);
  // A trade can change the account, so the follow, when it exists, is told after the trade is
  // stored.
  if (m_accountFollow) m_accountFollow->onTrade();
}

void RestService::onPushPosition(const PositionField* position) {
  if (position != nullptr) m_cache.storePosition(*position);
}

}  // namespace Veko::Gateway
