/*
 * Ties an event subscriber to its connection. The session joins the hub through the server's
 * subscribe callback, drains its queue on the strand at most once per shared tick, and leaves the
 * hub once. Drains are posted by offer and rerun by the pace timer.
 */
#include "RestAPI/EventStreamSession.h"

#include "RestAPI/OperatorServer.h"
#include "common/Log.h"

#include <boost/asio/post.hpp>

namespace Veko::Gateway {

namespace net = boost::asio;

std::string peerText(const net::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return "?";
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

EventStreamSession::EventStreamSession(std::shared_ptr<OperatorServer> server, const net::any_io_executor& strand,
                                       std::optional<std::uint64_t> since, std::string peer)
    : EventSubscriber(server->settings().subscriberQueueBytes),
      m_server(std::move(server)),
      m_since(since),
      m_peer(std::move(peer)),
      m_strand(strand),
      m_paceTimer(strand) {}

EventStreamSession::~EventStreamSession() {
  m_server->forget(this);
}

bool EventStreamSession::track() {
  return m_server->track(shared_from_this());
}

bool EventStreamSession::join() {
  // When the callback throws, m_joined stays false, so leave does not unsubscribe from a hub that
  // never attached this session.
  try {
    m_server->eventSubscribe()(m_since, shared_from_this());
  } catch (const std::exception& e) {
    LOG_ERROR("", "event subscriber %s could not join the event stream: %s", m_peer.c_str(), e.what());
    return false;
  }
  m_joined = true;
  return true;
}

void EventStreamSession::leave() {
  if (m_left) return;
  m_left = true;
  endSubscription();
  if (m_joined) m_server->eventHub()->unsubscribe(this);
  m_paceTimer.cancel();
}

void EventStreamSession::scheduleDrain() {
  net::post(m_strand, [self = shared_from_this()] { self->drainWhenDue(); });
}

void EventStreamSession::drainWhenDue() {
  // Nothing to do while a write is in flight or a timer already waits; the write completion or the
  // timer brings control back here.
  if (m_left || writing() || m_paceTimerSet) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < m_nextWrite) {
    m_paceTimerSet = true;
    m_paceTimer.expires_at(m_nextWrite);
    m_paceTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      // A cancel from leave arrives with an error code: the flag is cleared and nothing is
      // drained.
      self->m_paceTimerSet = false;
      if (!ec) self->drainWhenDue();
    });
    return;
  }
  Batch batch = take(kBatchBytes);
  if (batch.fellBehind) {
    LOG_WARN("", "event subscriber %s fell more than %zu bytes of events behind: disconnected", m_peer.c_str(),
             m_server->settings().subscriberQueueBytes);
    leave();
    disconnectSlow();
    return;
  }
  // take clears m_drainScheduled when it returns nothing, so the next offer posts a drain again.
  if (batch.events.empty()) return;
  // The next write is due at the next tick of a clock every session shares,
  // so that the pace timers of all sessions expire together: one wake-up of
  // the listener's threads serves them all.
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      m_server->settings().eventFlushInterval);
  if (interval.count() > 0) {
    // Example: with a 2 ms interval and now at 1,003 ms, 1003 / 2 = 501, so the next write is due
    // at 502 × 2 = 1,004 ms. A zero interval leaves m_nextWrite at the epoch, so writes are not
    // paced.
    m_nextWrite = std::chrono::steady_clock::time_point((now.time_since_epoch() / interval + 1) * interval);
  }
  writeBatch(std::move(batch.events));
}

}  // namespace Veko::Gateway
