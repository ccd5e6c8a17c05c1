/*
 * Guards one subscriber's queue with its own mutex. offer appends an event or marks the subscriber
 * fallen behind, take hands out ordered batches, and endSubscription empties the queue for good.
 * m_drainScheduled stays set from an offer until a take finds nothing, so one drain is posted at a
 * time.
 */
#include "RestAPI/EventSubscriber.h"

namespace Veko::Gateway {

EventSubscriber::EventSubscriber(std::size_t queueLimitBytes) : m_limit(queueLimitBytes) {}

EventSubscriber::Offer EventSubscriber::offer(const StreamEvent& event, bool counted) {
  bool schedule = false;
  Offer result = Offer::Accepted;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) return Offer::Gone;
    if (m_fellBehind) return Offer::FellBehind;
    const std::size_t bytes = event.json->size();
    // Example: with a limit of 1,000 and 900 counted bytes, a 200-byte counted event marks the
    // subscriber fallen behind. Uncounted snapshot and history events never do.
    if (counted && m_countedBytes + bytes > m_limit) {
      m_fellBehind = true;
      m_queue.clear();
      m_countedBytes = 0;
      result = Offer::FellBehind;
    } else {
      m_queue.push_back(Queued{event, counted});
      if (counted) m_countedBytes += bytes;
    }
    schedule = !m_drainScheduled;
    m_drainScheduled = true;
  }
  if (schedule) scheduleDrain();
  return result;
}

EventSubscriber::Batch EventSubscriber::take(std::size_t maxBytes) {
  Batch batch;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fellBehind) {
    batch.fellBehind = true;
    return batch;
  }
  std::size_t bytes = 0;
  // The first event is always taken, even when it alone exceeds maxBytes.
  while (!m_queue.empty() && (batch.events.empty() || bytes + m_queue.front().event.json->size() <= maxBytes)) {
    Queued& next = m_queue.front();
    const std::size_t size = next.event.json->size();
    bytes += size;
    if (next.counted) m_countedBytes -= size;
    batch.events.push_back(std::move(next.event));
    m_queue.pop_front();
  }
  if (batch.events.empty()) m_drainScheduled = false;
  return batch;
}

void EventSubscriber::endSubscription() {
  // Swapped out under the lock and freed after it.
  std::deque<Queued> released;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ended = true;
  released.swap(m_queue);
  m_countedBytes = 0;
}

}  // namespace Veko::Gateway
