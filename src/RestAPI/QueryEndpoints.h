#pragma once
// "/query/order", "/query/trade", "/query/position" and "/query/account":
// answered from the trading cache, each answer one consistent snapshot.
// Only accounts may ask the front first (see AccountRefresh).

#include "RestAPI/AccountRefresh.h"
#include "RestAPI/EndpointCall.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingSession.h"

#include <string>

namespace Veko::Gateway {

class QueryEndpoints {
 public:
  QueryEndpoints(const TradingSession& session, const TradingCache& cache, AccountRefresh& accountRefresh);

  void orders(EndpointCall call, const std::string& body);
  void trades(EndpointCall call, const std::string& body);
  void positions(EndpointCall call, const std::string& body);
  void accounts(EndpointCall call, const std::string& body);

  // The accounts answer from the cache as it is, with the waiter's filter.
  void answerAccounts(AccountWaiter& waiter) const;

 private:
  const TradingSession& m_session;
  const TradingCache& m_cache;
  AccountRefresh& m_accountRefresh;
};

}  // namespace Veko::Gateway
