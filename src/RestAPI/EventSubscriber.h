#pragma once
// The hub's view of one subscriber of the event stream: a bounded queue of
// events, filled by the publisher and drained by the subscriber's session on
// its own strand.
//
// The publisher appends under a small lock of the subscriber's own and asks
// the session to drain only when no drain is scheduled yet: one wake-up per
// batch, not per event. A session that drains on its strand takes whatever
// has queued up, writes it in one go, and takes again once that is written,
// until the queue is empty; the next event then schedules a drain again.
//
// The bound counts the bytes of live events waiting for the session; the
// snapshot and the replayed history a subscriber starts with are not
// counted (the history holds them anyway). An event that would cross the
// bound empties the queue and marks the subscriber as fallen behind: its
// session sees that on its next take and disconnects it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veko::Gateway {

// One event of the stream: its sequence number and its whole JSON text,
// written once and shared by every subscriber.
struct StreamEvent {
  std::uint64_t seq = 0;
  std::shared_ptr<const std::string> json;
};

class EventSubscriber {
 public:
  enum class Offer {
    Accepted,
    FellBehind,  // over the bound: the queue was emptied, the session will disconnect
    Gone,        // the session has ended
  };

  explicit EventSubscriber(std::size_t queueLimitBytes);
  virtual ~EventSubscriber() = default;
  EventSubscriber(const EventSubscriber&) = delete;
  EventSubscriber& operator=(const EventSubscriber&) = delete;

  // The hub's side, under the hub's lock (and so under the producer's):
  // never blocks and calls nothing but scheduleDrain. `counted`: whether the
  // event counts against the bound.
  Offer offer(const StreamEvent& event, bool counted);

 protected:
  // Asks the session to drain on its strand (a post). Called from offer,
  // under the hub's lock: it must not block or take any lock of the hub's
  // or the producer's.
  virtual void scheduleDrain() = 0;

  struct Batch {
    std::vector<StreamEvent> events;
    bool fellBehind = false;
  };
  // The session's side, on its strand. The events queued, in order, as many
  // as fit in `maxBytes` (one at least); empty when there are none, and then
  // the next offer schedules a drain again.
  Batch take(std::size_t maxBytes);
  // The session has ended: the queue is released and offers answer Gone.
  void endSubscription();

 private:
  struct Queued {
    StreamEvent event;
    bool counted;
  };

  const std::size_t m_limit;
  std::mutex m_mutex;  // guards everything below
  std::deque<Queued> m_queue;
  std::size_t m_countedBytes = 0;
  bool m_drainScheduled = false;
  bool m_fellBehind = false;
  bool m_ended = false;
};

}  // namespace Veko::Gateway
