/*
 * Runs the live account query behind "/query/account" and the trade-driven refresh, with at most
 * one in the pending table. request and refreshUnasked join or register under m_startMutex, send
 * goes to the front outside it, and onAnswer fills the cache. Whether the refresh finishes, times
 * out or is refused, answerAll then answers every waiter from the cache.
 */
#include "RestAPI/AccountRefresh.h"

#include "RestAPI/SessionRecords.h"

namespace Veko::Gateway {

AccountRefresh::AccountRefresh(const TradingSession& session, TradingClient& client, TradingCache& cache,
                               RequestIds& requestIds, const CallMeter& meter,
                               std::chrono::milliseconds answerTimeout, std::chrono::seconds refreshAge, Answer answer)
    : m_session(session),
      m_client(client),
      m_cache(cache),
      m_requestIds(requestIds),
      m_meter(meter),
      m_answerTimeout(answerTimeout),
      m_refreshAge(refreshAge),
      m_answer(std::move(answer)),
      m_pending(PendingTable<Refresh>::create()) {}

bool AccountRefresh::stale() const {
  const std::int64_t age = m_cache.accountsAge();
  // A negative age (the clock went back) would otherwise freeze the cache.
  return age > m_refreshAge.count() || age < 0;
}

void AccountRefresh::request(AccountWaiter waiter) {
  int requestId = 0;
  const Refresh* raw = nullptr;
  {
    // Two requests must not both find no refresh and start one each.
    std::lock_guard<std::mutex> lock(m_startMutex);
    // Joined under the table's lock: a refresh cannot end between the look
    // and the join.
    bool joined = false;
    // With a refresh in the table, the waiter joins its list and nothing is sent; m_startMutex
    // keeps another caller from registering one meanwhile.
    m_pending->updateAny([&](Refresh& refresh) {
      refresh.waiters.push_back(std::move(waiter));
      joined = true;
    });
    if (joined) return;
    auto entry = std::make_shared<Refresh>(std::move(waiter));
    raw = entry.get();
    requestId = registerRefresh(std::move(entry));
  }
  // Sent after the mutex is released; requests arriving meanwhile join the entry already in the
  // table.
  send(requestId, raw);
}

AccountRefresh::Unasked AccountRefresh::refreshUnasked(const boost::asio::any_io_executor& timers) {
  int requestId = 0;
  const Refresh* raw = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_startMutex);
    bool inFlight = false;
    // An unasked refresh never joins: it reports InFlight and leaves the running one alone.
    m_pending->updateAny([&](Refresh&) { inFlight = true; });
    if (inFlight) return Unasked::InFlight;
    auto entry = std::make_shared<Refresh>(timers);
    raw = entry.get();
    requestId = registerRefresh(std::move(entry));
  }
  return send(requestId, raw) ? Unasked::Started : Unasked::NotSent;
}

int AccountRefresh::registerRefresh(std::shared_ptr<Refresh> entry) {
  const int requestId = m_requestIds.next();
  entry->sent = m_meter.clock.steadyNow();
  m_pending->add(requestId, std::move(entry), m_answerTimeout,
                 [this](const std::shared_ptr<Refresh>& expired) { answerAll(*expired); });
  return requestId;
}

bool AccountRefresh::send(int requestId, const Refresh* entry) {
  const auto query = makeAccountQuery<QryAccountField>(m_session.accountId());
  const int sent = m_client.call([&](Veko::TradeApi& api) { return api.reqQryAccount(requestId, &query); });
  if (sent == Veko::kOk) return true;
  // A refused query leaves the table at once and its waiters are answered from the cache, without
  // waiting for the time limit.
  if (const auto refused = m_pending->take(requestId, entry)) answerAll(*refused);
  return false;
}

bool AccountRefresh::onAnswer(int requestId, bool isLast, const AccountField* account) {
  // Stored while the refresh is still in the table, so that its waiters see
  // every record it brought.
  const bool ours = m_pending->update(requestId, [&](Refresh&) {
    if (account != nullptr) m_cache.storeAccount(*account);
  });
  if (!ours) return false;
  if (!isLast) return true;
  // Only the last record ends the refresh: its time since registerRefresh is metered before the
  // waiters are answered.
  if (const auto finished = m_pending->take(requestId)) {
    m_meter.metrics.observeFront(FrontRequest::kAccountRefresh, m_meter.clock.steadyNow() - finished->sent);
    answerAll(*finished);
  }
  return true;
}

std::size_t AccountRefresh::waiterCount() const {
  std::size_t waiters = 0;
  // Zero when no refresh is in the table.
  m_pending->updateAny([&](Refresh& refresh) { waiters = refresh.waiters.size(); });
  return waiters;
}

void AccountRefresh::answerAll(Refresh& refresh) const {
  for (AccountWaiter& waiter : refresh.waiters) m_answer(waiter);
}

}  // namespace Veko::Gateway
