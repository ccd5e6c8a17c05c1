#pragma once
// An HTTP request that waits for a trading answer without holding a worker
// thread: it keeps the exchange to answer and a timer for the time limit.
// The timer runs on the exchange's own connection, so that neither its
// expiry nor its cancellation wakes a thread other than the one that writes
// the answer.
//
// The entry lives in a table keyed by request id and guarded by the table's
// mutex. Whoever takes it out of the table first (the trading callback, the
// timer, or the sender when the request could not be sent) answers it; the
// others find it gone. The timer is touched only under that mutex.

#include "RestAPI/HttpExchange.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <climits>
#include <map>
#include <memory>

namespace Veko::Gateway {

struct PendingAnswer {
  PendingAnswer(std::shared_ptr<HttpExchange> exchange, bool keepAlive)
      : exchange(std::move(exchange)), keepAlive(keepAlive), timer(this->exchange->executor()) {}

  // Starts the time limit: `onExpiry` runs on the connection's strand when
  // the limit passes, not when the timer is cancelled. Under the table's mutex.
  template <class Handler>
  void startTimer(std::chrono::milliseconds limit, Handler onExpiry) {
    timer.expires_after(limit);
    timer.async_wait([onExpiry = std::move(onExpiry)](const boost::system::error_code& ec) {
      if (!ec) onExpiry();
    });
  }

  std::shared_ptr<HttpExchange> exchange;
  bool keepAlive;
  boost::asio::steady_timer timer;
};

// Removes the entry of `id` from `table` and stops its timer; null when the
// entry is gone or, with `expected` set, is another one (ids wrap around).
// The caller holds the table's mutex.
// Entry is PendingAnswer or derives from it.
template <class Entry>
std::shared_ptr<Entry> takePending(std::map<int, std::shared_ptr<Entry>>& table, int id,
                                   const Entry* expected = nullptr) {
  const auto it = table.find(id);
  if (it == table.end() || (expected != nullptr && it->second.get() != expected)) return nullptr;
  std::shared_ptr<Entry> entry = std::move(it->second);
  table.erase(it);
  entry->timer.cancel();
  return entry;
}

// The request id after `last`: 1 after the largest int, so that ids stay
// positive and never meet 0, the id of the start-up queries.
inline int followingRequestId(int last) {
  return last >= 1 && last < INT_MAX ? last + 1 : 1;
}

}  // namespace Veko::Gateway
