// "/query/account" refreshes the account cache with a live query when the
// cache is older than its refresh age. The request waits for the query's last
// answer or the time limit, without a worker, and is answered from the cache
// either way: a failed refresh is not reported.

#include "RestAPI/RestService.h"
#include "RestAPI/SessionRecords.h"

#include <chrono>

namespace Veko::Gateway {

bool RestService::accountsStale() {
  std::int64_t age;
  {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    age = static_cast<std::int64_t>(static_cast<std::uint32_t>(nowSeconds32())) -
          static_cast<std::uint32_t>(m_AccountsTime);
  }
  // A negative age (the clock went back) would otherwise freeze the cache.
  return age > m_AccountRefreshAge.load() || age < 0;
}

void RestService::refreshAccounts(AccountWaiter waiter) {
  std::shared_ptr<AccountQuery> entry;
  int requestId = 0;
  {
    std::lock_guard<std::mutex> lock(m_QueryAccountsMutex);
    // A burst of stale requests shares one query: the front is asked once,
    // and each waits no longer than the first.
    if (!m_AsyncQueryAccounts.empty()) {
      m_AsyncQueryAccounts.begin()->second->waiters.push_back(std::move(waiter));
      return;
    }
    requestId = nextRequestId();
    entry = std::make_shared<AccountQuery>(std::move(waiter));
    m_AsyncQueryAccounts[requestId] = entry;
    entry->startTimer(std::chrono::milliseconds(m_Timeout.load()),
                      [weak = weak_from_this(), requestId, raw = entry.get()] {
                        if (const auto self = weak.lock()) self->onAccountRefreshTimeout(requestId, raw);
                      });
  }

  const auto query = makeAccountQuery<QryAccountField>(m_AccountID);
  const int sent = withTradeApi([&](Veko::TradeApi& api) { return api.reqQryAccount(requestId, &query); });
  if (sent == 0) return;

  std::shared_ptr<AccountQuery> refused;
  {
    std::lock_guard<std::mutex> lock(m_QueryAccountsMutex);
    // Gone already means the timer has answered.
    refused = takePending(m_AsyncQueryAccounts, requestId, entry.get());
  }
  if (refused) answerWaiters(*refused);
}

void RestService::answerWaiters(const AccountQuery& query) {
  for (const AccountWaiter& waiter : query.waiters) answerAccounts(waiter.exchange, waiter.keepAlive, waiter.currency);
}

void RestService::onAccountRefreshTimeout(int requestId, const AccountQuery* expected) {
  std::shared_ptr<AccountQuery> entry;
  {
    std::lock_guard<std::mutex> lock(m_QueryAccountsMutex);
    entry = takePending(m_AsyncQueryAccounts, requestId, expected);
  }
  if (entry) answerWaiters(*entry);
}

bool RestService::completeAccountRefresh(int requestId, bool isLast, const AccountField* account,
                                         const RspInfoField* info) {
  std::shared_ptr<AccountQuery> finished;
  {
    std::lock_guard<std::mutex> lock(m_QueryAccountsMutex);
    const auto it = m_AsyncQueryAccounts.find(requestId);
    if (it == m_AsyncQueryAccounts.end()) return false;
    AccountQuery& entry = *it->second;
    if (account != nullptr) {
      std::lock_guard<std::mutex> dataLock(m_DataMutex);
      entry.records.push_back(*account);
      storeAccount(*account);
    }
    if (!isLast) return true;
    if (info != nullptr) {
      entry.errorID = info->ErrorID;
      entry.errorMsg = fieldText(info->ErrorMsg);
    }
    finished = takePending(m_AsyncQueryAccounts, requestId);
  }
  answerWaiters(*finished);
  return true;
}

}  // namespace Veko::Gateway
