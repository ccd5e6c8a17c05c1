#pragma once
// What the two kinds of event stream subscriber (WebSocket and SSE) share:
// joining and leaving the stream, and the pace at which queued events are
// written.
//
// Pace: a session writes at most once per tick of a clock ticking every
// eventFlushInterval, the same ticks for every session. An event after a
// quiet spell goes out at once; while events keep coming, each write
// carries everything queued since the last one, so that at ten thousand
// events a second a subscriber costs five hundred writes (at 2 ms), not ten
// thousand, at the price of at most one interval of delay. Shared ticks let
// one wake-up of the listener's threads serve every due session.
//
// Everything but scheduleDrain runs on the session's strand.

#include "RestAPI/EventSubscriber.h"
#include "RestAPI/OperatorSession.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veko::Gateway {

class OperatorServer;

class EventStreamSession : public EventSubscriber,
                           public OperatorSession,
                           public std::enable_shared_from_this<EventStreamSession> {
 public:
  ~EventStreamSession() override;

 protected:
  // A batch carries at least one event, and more while they fit this size.
  static constexpr std::size_t kBatchBytes = 256 * 1024;

  EventStreamSession(std::shared_ptr<OperatorServer> server, const boost::asio::any_io_executor& strand,
                     std::optional<std::uint64_t> since, std::string peer);

  const std::shared_ptr<OperatorServer>& server() const { return m_server; }
  const std::string& peer() const { return m_peer; }

  // Registers with the server (for its shutdown); false once it has finished.
  bool track();
  // Joins the event stream; false (logged) when the event source failed.
  bool join();
  // Leaves the event stream and stops the pace timer; idempotent.
  void leave();
  // Writes the next batch if no write is in flight and one is due; the
  // sessions call it again once a write has completed.
  void drainWhenDue();

  // Whether a write of the session's is in flight.
  virtual bool writing() const = 0;
  // Writes the events in order, in one write.
  virtual void writeBatch(std::vector<StreamEvent> events) = 0;
  // The subscriber fell behind; it has left the stream already.
  virtual void disconnectSlow() = 0;

 private:
  void scheduleDrain() final;

  const std::shared_ptr<OperatorServer> m_server;
  const std::optional<std::uint64_t> m_since;
  const std::string m_peer;
  boost::asio::any_io_executor m_strand;
  boost::asio::steady_timer m_paceTimer;
  std::chrono::steady_clock::time_point m_nextWrite{};
  bool m_paceTimerSet = false;
  bool m_joined = false;
  bool m_left = false;
};

// "ip:port" of the socket's peer, for log lines; "?" when unknown.
std::string peerText(const boost::asio::ip::tcp::socket& socket);

}  // namespace Veko::Gateway
