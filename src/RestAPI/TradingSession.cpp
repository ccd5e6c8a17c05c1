// The trading session seen from the gateway: setting the client up, login on
// every connection, the start-up synchronisation (accounts, positions,
// orders, trades, each started by the last answer of the one before) and the
// pushes that keep the caches current.

#include "RestAPI/RestService.h"
#include "RestAPI/SessionRecords.h"
#include "common/Log.h"
#include "common/Url.h"

namespace Veko::Gateway {

namespace {

// The synchronisation and the login use request id 0; nextRequestId never
// hands it out, so their answers cannot be taken for an HTTP request's.
constexpr int kSessionRequestId = 0;

}  // namespace

bool RestService::initTrading() {
  m_UserID = m_Config->getValue("/configure/TradeAPI/userID", "");
  m_Passwd = m_Config->getValue("/configure/TradeAPI/passwd", "");
  m_AccountID = m_Config->getValue("/configure/TradeAPI/accountID", "");

  Veko::TradeApiParam param;
  param.spi = this;
  if (withTradeApi([&param](Veko::TradeApi& api) { return api.init(param); }) != 0) {
    LOG_ERROR_GBK("", "TradeAPI初始化失败");
    releaseTradeApi();
    return false;
  }

  std::string scheme;
  std::string host;
  int port = 0;
  Veko::Base::Common::parseUrl(m_Config->getValue("/configure/TradeAPI/host", ""), scheme, host, port);
  // A name that does not resolve yet is handed on as it is: the client
  // resolves it again before each attempt and connects once it does.
  const std::string resolved = Veko::Base::Common::resolveHost(host);
  if (!resolved.empty()) host = resolved;
  if (withTradeApi([&](Veko::TradeApi& api) { return api.registerFront(host.c_str(), port); }) != 0) {
    LOG_ERROR_GBK("", "TradeAPI服务器地址错误");
    releaseTradeApi();
    return false;
  }
  return true;
}

void RestService::onConnected() {
  LOG_INFO_GBK("", "连接Talvane交易系统OK");
  postToStrand(&RestService::sendLogin);
}

void RestService::onDisconnected(int reason) {
  m_Status = 0;
  LOG_INFO_GBK("", "连接Talvane交易系统失败：%d", reason);
}

void RestService::sendLogin() {
  const ReqUserLoginField login = makeLoginRecord(m_UserID, m_Passwd);
  withTradeApi([&login](Veko::TradeApi& api) { return api.reqUserLogin(kSessionRequestId, &login); });
}

void RestService::onRspUserLogin(int, bool, const RspUserLoginField*, const RspInfoField* info) {
  if (info != nullptr && info->ErrorID != 0) {
    // No retry on this connection: the next connection logs in anew.
    LOG_ERROR_GBK("", "登入Talvane交易系统失败, 错误码:%d, 原因:%s", info->ErrorID,
                  fieldText(info->ErrorMsg).c_str());
    return;
  }
  LOG_INFO_GBK("", "[%s]登入Talvane交易系统OK, 开始同步数据......", m_UserID.c_str());
  postToStrand(&RestService::startSync);
}

void RestService::startSync() {
  const auto query = makeAccountQuery<QryAccountField>(m_AccountID);
  withTradeApi([&query](Veko::TradeApi& api) { return api.reqQryAccount(kSessionRequestId, &query); });
}

void RestService::onRspQryAccount(int requestId, bool isLast, const AccountField* account,
                                  const RspInfoField* info) {
  if (requestId != kSessionRequestId) {
    if (!completeAccountRefresh(requestId, isLast, account, info)) {
      LOG_WARN_GBK("", "not found in m_AsyncQueryAccounts [rid|%d]", requestId);
    }
    return;
  }
  if (isLast) {
    const auto query = makeAccountQuery<QryPositionField>(m_AccountID);
    withTradeApi([&query](Veko::TradeApi& api) { return api.reqQryPosition(kSessionRequestId, &query); });
  }
  if (account != nullptr) {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    storeAccount(*account);
  }
}

void RestService::onRspQryPosition(int, bool isLast, const PositionField* position, const RspInfoField*) {
  if (isLast) {
    const auto query = makeAccountQuery<QryOrderField>(m_AccountID);
    withTradeApi([&query](Veko::TradeApi& api) { return api.reqQryOrder(kSessionRequestId, &query); });
  }
  if (position != nullptr) {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    storePosition(*position);
  }
}

void RestService::onRspQryOrder(int, bool isLast, const OrderField* order, const RspInfoField*) {
  if (isLast) {
    const auto query = makeAccountQuery<QryTradeField>(m_AccountID);
    withTradeApi([&query](Veko::TradeApi& api) { return api.reqQryTrade(kSessionRequestId, &query); });
  }
  if (order != nullptr) {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    storeOrder(*order);
  }
}

void RestService::onRspQryTrade(int, bool isLast, const TradeField* trade, const RspInfoField*) {
  // The record of the last message is stored before the endpoints open, so
  // that no query sees the trades without it.
  if (trade != nullptr) {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    storeTrade(*trade);
  }
  if (isLast) {
    m_Status = 1;
    LOG_INFO_GBK("", "Talvane's RestAPI(v2021-04-09) is ready, listen %s",
                 m_Config->getValue("/configure/APP/listenAddr", "").c_str());
  }
}

void RestService::onPushOrder(const OrderField* order) {
  if (order == nullptr) return;
  std::lock_guard<std::mutex> lock(m_DataMutex);
  storeOrder(*order);
}

void RestService::onPushTrade(const TradeField* trade) {
  if (trade == nullptr) return;
  std::lock_guard<std::mutex> lock(m_DataMutex);
  storeTrade(*trade);
}

void RestService::onPushPosition(const PositionField* position) {
  if (position == nullptr) return;
  std::lock_guard<std::mutex> lock(m_DataMutex);
  storePosition(*position);
}

void RestService::storeAccount(const AccountField& account) {
  m_Accounts[accountKey(account)] = account;
  m_AccountsTime = nowSeconds32();
}

void RestService::storePosition(const PositionField& position) {
  m_Positions[positionKey(position)] = position;
}

void RestService::storeOrder(const OrderField& order) {
  m_Orders[fieldText(order.OrdID)] = order;
}

void RestService::storeTrade(const TradeField& trade) {
  m_Trades[fieldText(trade.OrdID)][fieldText(trade.TrdID)] = trade;
}

}  // namespace Veko::Gateway
