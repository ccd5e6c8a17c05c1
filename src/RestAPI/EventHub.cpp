/*
 * Numbers events and serialises each once into a shared JSON string. It keeps the last
 * m_historyLimit events in a deque and offers each one to the attached subscribers, all under
 * m_mutex. subscribe either replays the kept history after a resume point, or sends a snapshot
 * built outside the lock, and only then attaches the subscriber. The sequence and the subscriber,
 * dropped and per-type counts are atomics, so the metrics can read them without the lock.
 */
#include "RestAPI/EventHub.h"

#include "RestAPI/JsonWriter.h"

#include <algorithm>

namespace Veko::Gateway {

namespace {

constexpr std::string_view kSnapshotType = "snapshot";
constexpr std::string_view kOtherTypes = "other";

}  // namespace

EventHub::EventHub(std::size_t history, std::shared_ptr<const Base::Common::Clock> clock)
    : m_historyLimit(history), m_clock(std::move(clock)) {}

std::shared_ptr<const std::string> EventHub::serialise(std::uint64_t seq, std::string_view type,
                                                       std::string_view dataJson) const {
  JsonWriter writer;
  writer.beginObject();
  writer.key("seq").unsignedInteger(seq);
  writer.key("type").string(type);
  writer.key("time").string(Base::Common::rfc3339Millis(m_clock->now()));
  writer.key("data").raw(dataJson);
  writer.endObject();
  return std::make_shared<const std::string>(writer.take());
}

std::uint64_t EventHub::publish(std::string_view type, std::string_view dataJson) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::uint64_t seq = m_lastSeq.load(std::memory_order_relaxed) + 1;
  const StreamEvent event{seq, serialise(seq, type, dataJson)};
  m_lastSeq.store(seq, std::memory_order_relaxed);
  countType(type);
  // With a limit of 3, the deque holds 2, 3 and 4 after the fourth publish. With a limit of 0
  // nothing is kept, so only a resume at exactly the last seq avoids a snapshot.
  if (m_historyLimit > 0) {
    m_history.push_back(event);
    if (m_history.size() > m_historyLimit) m_history.pop_front();
  }
  fanOut(event);
  return seq;
}

void EventHub::countType(std::string_view type) {
  const std::size_t slots = m_typeSlots.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < slots; ++i) {
    if (m_types[i].type == type) {
      m_types[i].count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  // The 32nd distinct type already went to the slot named "other"; once all slots exist, every new
  // type is counted there.
  if (slots == kMaxTypes) {
    m_types[kMaxTypes - 1].count.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  TypeCount& slot = m_types[slots];
  slot.type = slots == kMaxTypes - 1 ? kOtherTypes : type;
  slot.count.store(1, std::memory_order_relaxed);
  // Readers see the name before they see the slot.
  m_typeSlots.store(slots + 1, std::memory_order_release);
}

std::vector<std::pair<std::string, std::uint64_t>> EventHub::publishedByType() const {
  // The acquire pairs with the release in countType, so every slot below the loaded count has its
  // name written.
  const std::size_t slots = m_typeSlots.load(std::memory_order_acquire);
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  counts.reserve(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    counts.emplace_back(m_types[i].type, m_types[i].count.load(std::memory_order_relaxed));
  }
  return counts;
}

void EventHub::fanOut(const StreamEvent& event) {
  // Compacts in place: accepted subscribers are moved down to kept, so everything from kept on is
  // Gone or FellBehind and is erased at once. Only FellBehind counts as dropped.
  auto kept = m_subscribers.begin();
  for (auto& subscriber : m_subscribers) {
    const EventSubscriber::Offer offer = subscriber->offer(event, true);
    if (offer == EventSubscriber::Offer::Accepted) {
      if (&*kept != &subscriber) *kept = std::move(subscriber);
      ++kept;
    } else if (offer == EventSubscriber::Offer::FellBehind) {
      m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (kept != m_subscribers.end()) {
    m_subscribers.erase(kept, m_subscribers.end());
    m_subscriberCount.store(m_subscribers.size(), std::memory_order_relaxed);
  }
}

bool EventHub::keptAfter(std::uint64_t since) const {
  const std::uint64_t last = m_lastSeq.load(std::memory_order_relaxed);
  if (since > last) return false;
  // Example: last is 10 with 4 kept, so firstKept is 7. since 6 needs events from 7 on and is
  // kept; since 5 needs 6 and is not.
  const std::uint64_t firstKept = last - m_history.size() + 1;
  return since + 1 >= firstKept;
}

void EventHub::attach(const std::shared_ptr<EventSubscriber>& subscriber) {
  m_subscribers.push_back(subscriber);
  m_subscriberCount.store(m_subscribers.size(), std::memory_order_relaxed);
}

void EventHub::subscribe(std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber,
                         const SnapshotData& snapshotData) {
  std::uint64_t snapshotSeq;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (since && keptAfter(*since)) {
      const std::uint64_t firstKept = m_lastSeq.load(std::memory_order_relaxed) - m_history.size() + 1;
      // The index of event since+1: with firstKept 7 and since 8, the replay starts at index 2
      // (event 9). A refusal returns with the subscriber unattached.
      for (std::size_t i = static_cast<std::size_t>(*since + 1 - firstKept); i < m_history.size(); ++i) {
        if (subscriber->offer(m_history[i], false) != EventSubscriber::Offer::Accepted) return;
      }
      attach(subscriber);
      return;
    }
    snapshotSeq = m_lastSeq.load(std::memory_order_relaxed);
  }

  // Built without the hub's lock: it may take a while, and the producer's
  // lock, held by the caller, already keeps events from being published.
  const std::string data = snapshotData(snapshotSeq);

  std::lock_guard<std::mutex> lock(m_mutex);
  if (subscriber->offer(StreamEvent{snapshotSeq, serialise(snapshotSeq, kSnapshotType, data)}, false) !=
      EventSubscriber::Offer::Accepted) {
    return;
  }
  // Nothing, when the caller holds the producer's lock as it should; the
  // events published meanwhile otherwise, as far as they are kept.
  const std::uint64_t last = m_lastSeq.load(std::memory_order_relaxed);
  // Replays only the last (last - snapshotSeq) kept events, capped at the history size. When last
  // equals snapshotSeq, the loop starts at the end and replays nothing.
  for (std::size_t i = m_history.size() - std::min<std::size_t>(m_history.size(), last - snapshotSeq);
       i < m_history.size(); ++i) {
    subscriber->offer(m_history[i], false);
  }
  attach(subscriber);
}

void EventHub::unsubscribe(const EventSubscriber* subscriber) {
  // Declared before the guard, so the subscriber's last reference can drop after m_mutex is
  // released.
  std::shared_ptr<EventSubscriber> released;  // released after the lock
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = std::find_if(m_subscribers.begin(), m_subscribers.end(),
                                  [subscriber](const auto& held) { return held.get() == subscriber; });
  if (found == m_subscribers.end()) return;
  released = std::move(*found);
  m_subscribers.erase(found);
  m_subscriberCount.store(m_subscribers.size(), std::memory_order_relaxed);
}

}  // namespace Veko::Gateway
