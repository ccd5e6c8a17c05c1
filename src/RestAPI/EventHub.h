#pragma once
// The operator listener's event stream: numbers each event, keeps the last
// ones for resuming, and hands each to every subscriber.
//
// An event is one JSON object, written once and shared by every subscriber:
//   {"seq":N,"type":"order","time":"2026-12-13T01:04:46.123Z","data":{...}}
// seq starts at 1 and grows by exactly 1; time is the hub's clock, RFC 3339
// UTC with milliseconds.
//
// Locking contract: the producer (the gateway's caches) calls publish and
// subscribe while holding its own lock, the one under which its state
// changes. That lock orders events and subscriptions, so that "snapshot as
// of N, then N+1, N+2..." holds by construction: no event can be published
// between the snapshot and the subscriber's registration. The hub's own
// lock only guards its structures against unsubscribe and the counters'
// readers; under it the hub calls nothing that blocks or takes the
// producer's lock (subscribers only queue and post).

#include "RestAPI/EventSubscriber.h"
#include "common/Clock.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Veko::Gateway {

class EventHub {
 public:
  static constexpr std::size_t kDefaultHistory = 100000;

  // `history`: how many of the last events are kept for resuming (0: none).
  explicit EventHub(std::size_t history = kDefaultHistory,
                    std::shared_ptr<const Base::Common::Clock> clock = Base::Common::systemClock());
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Under the producer's lock. `dataJson` is the JSON text of the event's
  // data (an object, normally from a JsonWriter). Returns the event's seq.
  std::uint64_t publish(std::string_view type, std::string_view dataJson);

  // The JSON object text of the producer's whole state as of event `seq`.
  using SnapshotData = std::function<std::string(std::uint64_t seq)>;

  // Under the producer's lock. A subscriber that resumes after event
  // `since` gets the kept events after it and then the live ones. Without
  // `since`, or when events after it are no longer kept, or when it lies
  // ahead of the last event, it first gets a snapshot event
  //   {"seq":N,"type":"snapshot","time":...,"data":<snapshotData(N)>}
  // with N the last event's seq (0 before the first), then the events
  // after N. snapshotData runs on the caller's thread, under the caller's
  // lock but not the hub's.
  void subscribe(std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber,
                 const SnapshotData& snapshotData);
  // From any thread, under any lock or none. The hub no longer offers
  // events to the subscriber; a subscriber that has ended (or fallen
  // behind) is forgotten at the next publish anyway.
  void unsubscribe(const EventSubscriber* subscriber);

  // Counters for the metrics; read without a lock.
  std::uint64_t lastSeq() const { return m_lastSeq.load(std::memory_order_relaxed); }
  std::size_t subscribers() const { return m_subscriberCount.load(std::memory_order_relaxed); }
  // Subscribers disconnected because they fell behind.
  std::uint64_t droppedSubscribers() const { return m_dropped.load(std::memory_order_relaxed); }
  // Events published so far per type, in the order the types first appeared.
  std::vector<std::pair<std::string, std::uint64_t>> publishedByType() const;

 private:
  // Types beyond this many are counted together under "other".
  static constexpr std::size_t kMaxTypes = 32;

  struct TypeCount {
    std::string type;  // written once, before the slot is published
    std::atomic<std::uint64_t> count{0};
  };

  std::shared_ptr<const std::string> serialise(std::uint64_t seq, std::string_view type,
                                               std::string_view dataJson) const;
  // Under m_mutex: whether every event after `since` is kept.
  bool keptAfter(std::uint64_t since) const;
  void countType(std::string_view type);
  // Under m_mutex: offers to every subscriber, forgetting those that ended.
  void fanOut(const StreamEvent& event);
  void attach(const std::shared_ptr<EventSubscriber>& subscriber);

  const std::size_t m_historyLimit;
  const std::shared_ptr<const Base::Common::Clock> m_clock;

  mutable std::mutex m_mutex;  // guards the history and the subscriber list
  std::deque<StreamEvent> m_history;
  std::vector<std::shared_ptr<EventSubscriber>> m_subscribers;

  std::atomic<std::uint64_t> m_lastSeq{0};
  std::atomic<std::size_t> m_subscriberCount{0};
  std::atomic<std::uint64_t> m_dropped{0};
  std::array<TypeCount, kMaxTypes> m_types;
  std::atomic<std::size_t> m_typeSlots{0};  // slots published, the last may be "other"
};

}  // namespace Veko::Gateway
