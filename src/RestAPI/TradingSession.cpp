#include "RestAPI/TradingSession.h"

#include "RestAPI/SessionRecords.h"
#include "common/Log.h"
#include "common/Url.h"

#include <boost/asio/post.hpp>

namespace Veko::Gateway {

namespace {

// The login and the synchronisation use request id 0, which RequestIds
// never hands out, so that their answers cannot be taken for an HTTP
// request's.
constexpr int kSessionRequestId = 0;

}  // namespace

std::string_view sessionStateText(SessionState state) {
  switch (state) {
    case SessionState::kConnecting: return "connecting";
    case SessionState::kLoggingIn: return "logging_in";
    case SessionState::kLoginRefused: return "login_refused";
    case SessionState::kSynchronising: return "synchronising";
    case SessionState::kReady: return "ready";
    case SessionState::kStopping: return "stopping";
  }
  return "connecting";
}

TradingSession::TradingSession(boost::asio::any_io_executor strand, TradingClient& client, TradingCache& cache,
                               std::shared_ptr<const Veko::Base::Common::Clock> clock)
    : m_strand(std::move(strand)),
      m_client(client),
      m_cache(cache),
      m_clock(std::move(clock)),
      m_since(m_clock->now()) {}

bool TradingSession::setUp(const Veko::Base::Common::XmlConfig& config, Veko::TradeSpi& callbacks) {
  m_userId = config.getValue("/configure/TradeAPI/userID", "");
  m_password = config.getValue("/configure/TradeAPI/passwd", "");
  m_accountId = config.getValue("/configure/TradeAPI/accountID", "");
  m_listenAddr = config.getValue("/configure/APP/listenAddr", "");

  Veko::TradeApiParam param;
  param.spi = &callbacks;
  if (m_client.call([&param](Veko::TradeApi& api) { return api.init(param); }) != Veko::kOk) {
    LOG_ERROR_GBK("", "TradeAPI初始化失败");
    m_client.release();
    return false;
  }

  std::string scheme;
  std::string host;
  int port = 0;
  Veko::Base::Common::parseUrl(config.getValue("/configure/TradeAPI/host", ""), scheme, host, port);
  // A name that does not resolve yet is handed on as it is: the client
  // resolves it again before each attempt and connects once it does.
  const std::string resolved = Veko::Base::Common::resolveHost(host);
  if (!resolved.empty()) host = resolved;
  if (m_client.call([&](Veko::TradeApi& api) { return api.registerFront(host.c_str(), port); }) != Veko::kOk) {
    LOG_ERROR_GBK("", "TradeAPI服务器地址错误");
    m_client.release();
    return false;
  }
  return true;
}

void TradingSession::start() {
  if (m_client.call([](Veko::TradeApi& api) { return api.start(); }) != Veko::kOk) {
    LOG_ERROR_GBK("", "TradeAPI启动失败");
    m_client.release();
  }
}

void TradingSession::stop() {
  setState(SessionState::kStopping, "stopped");
  m_client.release();
}

std::chrono::system_clock::time_point TradingSession::stateSince() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_since;
}

void TradingSession::setState(SessionState state, const std::string& reason) {
  // The observer is told under the lock, so that it learns of the changes
  // in the order they were made, from whichever thread.
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // Once stopping, a late connection event must not make the session look
  // alive again.
  if (m_state.load() == SessionState::kStopping) return;
  m_state = state;
  m_since = m_clock->now();
  if (m_observer) m_observer(state, reason);
}

void TradingSession::post(void (TradingSession::*step)()) {
  boost::asio::post(m_strand, [weak = weak_from_this(), step] {
    if (const auto self = weak.lock()) (self.get()->*step)();
  });
}

void TradingSession::onConnected() {
  LOG_INFO_GBK("", "连接Talvane交易系统OK");
  setState(SessionState::kLoggingIn, "connected");
  post(&TradingSession::sendLogin);
}

void TradingSession::onDisconnected(int reason) {
  setState(SessionState::kConnecting, "disconnected (" + std::to_string(reason) + ")");
  LOG_INFO_GBK("", "连接Talvane交易系统失败：%d", reason);
}

void TradingSession::sendLogin() {
  const ReqUserLoginField login = makeLoginRecord(m_userId, m_password);
  m_client.call([&login](Veko::TradeApi& api) { return api.reqUserLogin(kSessionRequestId, &login); });
}

void TradingSession::onLoginAnswer(const RspInfoField* info) {
  if (info != nullptr && info->ErrorID != 0) {
    // No retry on this connection: the next connection logs in anew.
    LOG_ERROR_GBK("", "登入Talvane交易系统失败, 错误码:%d, 原因:%s", info->ErrorID,
                  fieldText(info->ErrorMsg).c_str());
    setState(SessionState::kLoginRefused, fieldText(info->ErrorMsg));
    return;
  }
  LOG_INFO_GBK("", "[%s]登入Talvane交易系统OK, 开始同步数据......", m_userId.c_str());
  setState(SessionState::kSynchronising, "logged in");
  post(&TradingSession::startSync);
}

void TradingSession::startSync() {
  const auto query = makeAccountQuery<QryAccountField>(m_accountId);
  m_client.call([&query](Veko::TradeApi& api) { return api.reqQryAccount(kSessionRequestId, &query); });
}

// The synchronisation, one step per query. Each step sends the next query on
// its last answer, then stores the record that answer carries (the last
// answer may carry none).

void TradingSession::onAccounts(bool isLast, const AccountField* account) {
  if (isLast) {
    const auto query = makeAccountQuery<QryPositionField>(m_accountId);
    m_client.call([&query](Veko::TradeApi& api) { return api.reqQryPosition(kSessionRequestId, &query); });
  }
  if (account != nullptr) m_cache.storeAccount(*account);
}

void TradingSession::onPositions(bool isLast, const PositionField* position) {
  if (isLast) {
    const auto query = makeAccountQuery<QryOrderField>(m_accountId);
    m_client.call([&query](Veko::TradeApi& api) { return api.reqQryOrder(kSessionRequestId, &query); });
  }
  if (position != nullptr) m_cache.storePosition(*position);
}

void TradingSession::onOrders(bool isLast, const OrderField* order) {
  if (isLast) {
    const auto query = makeAccountQuery<QryTradeField>(m_accountId);
    m_client.call([&query](Veko::TradeApi& api) { return api.reqQryTrade(kSessionRequestId, &query); });
  }
  if (order != nullptr) m_cache.storeOrder(*order);
}

void TradingSession::onTrades(bool isLast, const TradeField* trade) {
  // The record of the last answer is stored before the endpoints open, so
  // that no query sees the trades without it.
  if (trade != nullptr) m_cache.storeTrade(*trade);
  if (isLast) {
    setState(SessionState::kReady, "synchronised");
    LOG_INFO_GBK("", "Talvane's RestAPI(v2021-04-09) is ready, listen %s", m_listenAddr.c_str());
  }
}

}  // namespace Veko::Gateway
