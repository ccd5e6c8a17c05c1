#pragma once
// The client order ids of the order API and what became of each: the table
// that makes placing an order safe to retry. An id is sent to the front at
// most once; a repeat while it is on its way waits for its outcome; a repeat
// afterwards is told the same outcome; a repeat with other fields is refused.
//
//   (free) --admit--> sending --answer--> accepted | rejected
//             |          |
//             |          +--time limit--> unknown --the front shows the order--> accepted
//             |          |                        --a late answer-------------> accepted | rejected
//             |          +--not sent (the client refused it)--> (free again)
//             +-- other fields than the id's first request: conflict
//
// An order the front shows with a client id of the table settles it as
// accepted, whether it comes in a push or in the order list of a
// synchronisation; that is how an outcome left unknown by a time limit, or
// by a restart, becomes known.
//
// No I/O and no timers: the order API journals, sends and times; the table
// decides. A change of state hands back the requests waiting for it, so
// that the caller journals the change before it tells them (tell()).
// Thread-safe.

#include "TradeApi/protocol/Records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Veko::Gateway {

enum class IntentState { kSending, kAccepted, kRejected, kUnknown };

// "sending", "accepted", "rejected", "unknown".
const char* intentStateText(IntentState state);

struct Intent {
  std::string clientOrderId;
  std::string fields;  // the request's fields in canonical form
  IntentState state = IntentState::kSending;
  int requestId = 0;    // the id it went out under, 0 before
  std::string orderId;  // accepted
  int errorId = 0;      // rejected
  std::string errorMsg;
  std::int64_t journalKey = 0;  // its row in the order journal
};

class ClientOrderBook {
 public:
  // Told the outcome of the id it waits for (accepted, rejected, or unknown
  // at the time limit); `replayed` for every request but the one that sent it.
  using Waiter = std::function<void(const Intent& intent, bool replayed)>;

  // A change of state and the requests waiting for it.
  struct Settled {
    Intent intent;
    std::vector<Waiter> waiters;  // the first request first
  };
  // Tells each waiter, outside any lock.
  static void tell(const Settled& settled);

  enum class Admission {
    kNew,       // reserved: journal it, send it, then sent() or notSent(); the waiter is told the outcome
    kWaiting,   // on its way: the waiter is told its outcome
    kKnown,     // settled or unknown: `intent` says which
    kConflict,  // the id was used with other fields; nothing to send
  };
  struct Admitted {
    Admission admission;
    Intent intent;  // as it stands (kKnown, kConflict)
  };

  // A request for `clientOrderId` with `fields`. `waiter` is kept for kNew
  // and kWaiting.
  Admitted admit(const std::string& clientOrderId, const std::string& fields, Waiter waiter);
  // The reserved id was journalled under `journalKey` and goes out under
  // `requestId` (answers to that id are this intent's from now on).
  void sent(const std::string& clientOrderId, int requestId, std::int64_t journalKey);
  // The reserved id was not sent after all (`reason` says why): it is free
  // again, and its waiters are to be told nothing was sent (state kSending,
  // request id 0, the reason in errorMsg).
  std::optional<Settled> notSent(const std::string& clientOrderId, const std::string& reason);
  // Whether `requestId` went out for an id of the table.
  bool owns(int requestId) const;

  // The front's answer to `requestId`; an answer to a request the table does
  // not know, or to an id already settled, changes nothing.
  std::optional<Settled> answered(int requestId, IntentState state, const std::string& orderId, int errorId,
                                  const std::string& errorMsg);
  // The time limit of an id still on its way: unknown from now on.
  std::optional<Settled> timedOut(const std::string& clientOrderId);
  // An order the front shows (a push, or the synchronisation's order list):
  // it settles an id of the table that is on its way or unknown.
  std::optional<Settled> seen(const OrderField& order);

  // Back from the journal at start, before any request. An intent that was
  // on its way when the gateway stopped is unknown now. Its request id was
  // another process's: answers are matched to it no more, only the front's
  // orders (seen()) settle it.
  void restore(Intent intent);

  std::optional<Intent> find(const std::string& clientOrderId) const;
  std::optional<Intent> findByOrderId(const std::string& orderId) const;
  std::size_t size() const;

 private:
  struct Entry {
    Intent intent;
    std::vector<Waiter> waiters;
  };
  // Under the lock: settles an entry and takes its waiters.
  Settled settle(Entry& entry, IntentState state, const std::string& orderId, int errorId,
                 const std::string& errorMsg);

  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
  std::map<int, std::string> m_byRequest;   // request id -> client order id
  std::map<std::string, std::string> m_byOrder;  // order id -> client order id
};

}  // namespace Veko::Gateway
