#pragma once
// "/query/account" refreshes the account cache with a live query when the
// cache is older than the refresh age. The requests wait for the query's
// last answer or the time limit, without a thread, and are answered from
// the cache either way: a failed refresh is not reported. Requests that find
// the cache stale while a refresh is in flight join it, so that a burst asks
// the front once. A refresh may also start with nobody waiting (the
// accounts following a trade, see AccountFollow); requests join it alike.

#include "RestAPI/EndpointCall.h"
#include "RestAPI/PendingTable.h"
#include "RestAPI/RequestIds.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingClient.h"
#include "RestAPI/TradingSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Veko::Gateway {

// A request waiting for the refresh, answered with its own filter.
struct AccountWaiter {
  EndpointCall call;
  int currency;  // 0 for all
};

class AccountRefresh {
 public:
  // How a waiter is answered once the refresh has ended.
  using Answer = std::function<void(AccountWaiter&)>;

  AccountRefresh(const TradingSession& session, TradingClient& client, TradingCache& cache, RequestIds& requestIds,
                 const CallMeter& meter, std::chrono::milliseconds answerTimeout, std::chrono::seconds refreshAge,
                 Answer answer);

  bool stale() const;
  // Starts a refresh, or joins the one in flight.
  void request(AccountWaiter waiter);
  enum class Unasked {
    Started,
    InFlight,  // one was in flight already (it may have been asked too early for the caller)
    NotSent,   // the trading client refused the query (not connected)
  };
  // Starts a refresh nobody waits for, its time limit on `timers`.
  Unasked refreshUnasked(const boost::asio::any_io_executor& timers);
  // An answer of a refresh: its record goes into the cache; the last one
  // answers the waiters. False when no refresh waits under the id.
  bool onAnswer(int requestId, bool isLast, const AccountField* account);

  // Requests waiting for a refresh.
  std::size_t waiterCount() const;

 private:
  struct Refresh : PendingEntry {
    explicit Refresh(AccountWaiter first) : PendingEntry(first.call.executor()) {
      waiters.push_back(std::move(first));
    }
    explicit Refresh(const boost::asio::any_io_executor& timers) : PendingEntry(timers) {}
    std::vector<AccountWaiter> waiters;  // under the table's lock while in the table
    std::chrono::steady_clock::time_point sent;
  };

  // Under m_startMutex, nothing in flight: registers the refresh and
  // returns its request id.
  int registerRefresh(std::shared_ptr<Refresh> entry);
  // Sends the query; a refusal ends the refresh at once. False then.
  bool send(int requestId, const Refresh* entry);
  void answerAll(Refresh& refresh) const;

  const TradingSession& m_session;
  TradingClient& m_client;
  TradingCache& m_cache;
  RequestIds& m_requestIds;
  const CallMeter& m_meter;
  const std::chrono::milliseconds m_answerTimeout;
  const std::chrono::seconds m_refreshAge;
  const Answer m_answer;
  const std::shared_ptr<PendingTable<Refresh>> m_pending;
  std::mutex m_startMutex;
};

}  // namespace Veko::Gateway
