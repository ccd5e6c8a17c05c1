#include "RestAPI/RestService.h"

#include "common/Log.h"
#include "common/Url.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace Veko::Gateway {

RestService::RestService(boost::asio::any_io_executor executor, Veko::TradeApi* tradeApi, GatewaySettings settings,
                         std::shared_ptr<const Veko::Base::Common::Clock> clock)
    : m_settings(settings),
      m_strand(boost::asio::make_strand(std::move(executor))),
      m_client(tradeApi),
      m_cache(clock),
      m_session(std::make_shared<TradingSession>(m_strand, m_client, m_cache, clock)),
      m_queries(*m_session, m_cache, m_accountRefresh),
      m_accountRefresh(*m_session, m_client, m_cache, m_requestIds, settings.answerTimeout, settings.accountRefreshAge,
                       [this](const AccountWaiter& waiter) { m_queries.answerAccounts(waiter); }),
      m_orders(*m_session, m_client, m_cache, m_requestIds, settings.answerTimeout) {}

RestService::~RestService() {
  m_client.release();
}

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
  m_server = HttpServer::create(http);
  publishRoutes();
  m_server->setSignalHandler([weak = weak_from_this()](int) {
    if (const auto self = weak.lock()) self->requestStop();
  });

  return m_session->setUp(*m_config, *this);
}

bool RestService::start() {
  // The listener first: a gateway that cannot serve must not trade.
  if (!m_server || !m_server->open()) {
    m_session->stop();
    return false;
  }
  m_session->start();
  m_server->run();
  // run() also returns when the server fails; the trading client must not
  // outlive the server then either.
  m_session->stop();
  return true;
}

void RestService::requestStop() {
  boost::asio::post(m_strand, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->stopService();
  });
}

std::uint16_t RestService::listenPort() const {
  return m_server ? m_server->port() : 0;
}

void RestService::publishRoutes() {
  using Endpoint = void (*)(RestService&, const ExchangePtr&, const std::string&, bool);
  struct Route {
    const char* path;
    Endpoint endpoint;
  };
  static const Route kRoutes[] = {
      {"/order/insert", [](RestService& s, auto& e, auto& b, bool k) { s.m_orders.insert(e, b, k); }},
      {"/order/modify", [](RestService& s, auto& e, auto& b, bool k) { s.m_orders.modify(e, b, k); }},
      {"/order/cancel", [](RestService& s, auto& e, auto& b, bool k) { s.m_orders.cancel(e, b, k); }},
      {"/query/order", [](RestService& s, auto& e, auto& b, bool k) { s.m_queries.orders(e, b, k); }},
      {"/query/trade", [](RestService& s, auto& e, auto& b, bool k) { s.m_queries.trades(e, b, k); }},
      {"/query/position", [](RestService& s, auto& e, auto& b, bool k) { s.m_queries.positions(e, b, k); }},
      {"/query/account", [](RestService& s, auto& e, auto& b, bool k) { s.m_queries.accounts(e, b, k); }},
  };
  // Handlers run only while the server runs, which is inside start().
  for (const Route& route : kRoutes) {
    m_server->addRoute(route.path, [this, endpoint = route.endpoint](const ExchangePtr& exchange,
                                                                     const std::string& body, bool keepAlive) {
      endpoint(*this, exchange, body, keepAlive);
    });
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

void RestService::onRspOrderInsert(int requestId, bool, const OrderInsertField* insert, const RspInfoField* info) {
  m_orders.onInsertAnswer(requestId, insert, info);
}

void RestService::onRspOrderUpdate(int requestId, bool, const OrderUpdateField* update, const RspInfoField* info) {
  m_orders.onUpdateAnswer(requestId, update, info);
}

void RestService::onRspOrderCancel(int requestId, bool, const OrderCancelField* cancel, const RspInfoField* info) {
  m_orders.onCancelAnswer(requestId, cancel, info);
}

void RestService::onRspError(int requestId, bool, const RspInfoField* info) {
  m_orders.onErrorReply(requestId, info);
}

void RestService::onPushOrder(const OrderField* order) {
  if (order != nullptr) m_cache.storeOrder(*order);
}

void RestService::onPushTrade(const TradeField* trade) {
  if (trade != nullptr) m_cache.storeTrade(*trade);
}

void RestService::onPushPosition(const PositionField* position) {
  if (position != nullptr) m_cache.storePosition(*position);
}

}  // namespace Veko::Gateway
