#pragma once
// A subscriber of the event stream as Server-Sent Events (the WHATWG
// event-stream format), so that a browser's EventSource and `curl -N` read
// it: after the answer's header, each event is
//   id: <seq>
//   data: <event JSON>
//   <blank line>
// A comment line (": keep-alive") goes out every keepAliveInterval in which
// nothing else was written. The stream has no length: it ends when the
// connection does, the subscriber falling behind included.
//
// Requests the peer sends after this one are read and ignored; its end of
// the connection ends the session.

#include "RestAPI/EventStreamSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veko::Gateway {

class SseSubscriber : public EventStreamSession {
 public:
  SseSubscriber(std::shared_ptr<OperatorServer> server, boost::asio::ip::tcp::socket socket,
                std::optional<std::uint64_t> since);

  // On the socket's strand.
  void start();
  void closeNow() override;

 private:
  bool writing() const override { return m_writing; }
  void writeBatch(std::vector<StreamEvent> events) override;
  void disconnectSlow() override { end(); }

  void write(std::string bytes, bool events);
  void onWritten(bool events, const boost::system::error_code& ec);
  void awaitPeer();
  void awaitKeepAlive();
  void onKeepAlive(const boost::system::error_code& ec);
  void end();
  std::shared_ptr<SseSubscriber> self();

  boost::asio::ip::tcp::socket m_socket;
  boost::asio::steady_timer m_keepAliveTimer;
  std::string m_out;
  std::array<char, 1024> m_discard{};
  bool m_writing = false;
  bool m_wroteEvents = false;  // since the last keep-alive tick
  bool m_ended = false;
};

// Appends one event in the event-stream format. A JSON text with line
// breaks (which JSON allows between tokens) becomes several data lines,
// which the client joins again.
void appendSseEvent(std::string& out, const StreamEvent& event);

}  // namespace Veko::Gateway
