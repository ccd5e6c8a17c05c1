#pragma once
// "/query/order", "/query/trade", "/query/position" and "/query/account":
// answered from the trading cache, each answer one consistent snapshot.
// Only accounts may ask the front first (see AccountRefresh).

#include "RestAPI/AccountRefresh.h"
#include "RestAPI/EndpointPipeline.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingSession.h"

#include <string>

namespace Veko::Gateway {

class QueryEndpoints {
 public:
  QueryEndpoints(const TradingSession& session, const TradingCache& cache, AccountRefresh& accountRefresh);

  void orders(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void trades(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void positions(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void accounts(const ExchangePtr& exchange, const std::string& body, bool keepAlive);

  // The accounts answer from the cache as it is, with the waiter's filter.
  void answerAccounts(const AccountWaiter& waiter) const;

 private:
  const TradingSession& m_session;
  const TradingCache& m_cache;
  AccountRefresh& m_accountRefresh;
};

}  // namespace Veko::Gateway
