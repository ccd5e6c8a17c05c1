/*
 * Writes the event stream to one TCP socket in the Server-Sent Events format. start sends the
 * answer header, joins the session's event flow, then keeps a read pending to learn when the peer
 * closes and a timer for keep-alive comments. Only one write is in flight at a time, through
 * m_out; onWritten clears m_writing and calls drainWhenDue so that the base session can hand over
 * the next batch. end runs once, whoever calls it first: it leaves the flow, cancels the timer and
 * closes the socket, which stops the pending read.
 */
#include "RestAPI/SseSubscriber.h"

#include "RestAPI/OperatorServer.h"

#include <boost/asio/write.hpp>

#include <charconv>
#include <cstring>

namespace Veko::Gateway {

namespace net = boost::asio;

namespace {

// No length is sent and the connection closes after the answer, so the stream lasts exactly as
// long as the connection.
constexpr std::string_view kAnswerHeader =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n";
// A line starting with ':' is a comment that clients ignore; it only keeps bytes moving on an idle
// stream.
constexpr std::string_view kKeepAlive = ": keep-alive\n";

// Where the first line of `text` ends, npos when it does not. Two memchr
// passes: find_first_of calls memchr once per byte.
std::size_t lineEnd(std::string_view text) {
  const void* lf = std::memchr(text.data(), '\n', text.size());
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
  // CR is searched only before the first LF, so whichever comes first wins: "a\r\nb" gives 1,
  // "a\rb" gives 1, "ab" gives npos.
  const void* cr = std::memchr(text.data(), '\r', end);
  if (cr) return static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
  return lf ? end : std::string_view::npos;
}

}  // namespace

void appendSseEvent(std::string& out, const StreamEvent& event) {
  char digits[24];
  // to_chars writes the decimal digits with no terminator; result.ptr marks where they end.
  const auto result = std::to_chars(digits, digits + sizeof(digits), event.seq);
  out += "id: ";
  out.append(digits, result.ptr);
  out += '\n';
  std::string_view rest = *event.json;
  // Example: "{\n\"a\":1}" becomes "data: {" and "data: \"a\":1}"; text with no break gives one
  // data line, even when it is empty.
  for (;;) {
    const std::size_t end = lineEnd(rest);
    out += "data: ";
    out += rest.substr(0, end);
    out += '\n';
    if (end == std::string_view::npos) break;
    // CRLF, CR and LF each end a line.
    const std::size_t next = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? end + 2 : end + 1;
    rest.remove_prefix(next);
    // A text ending in a break stops here, so "x\n" gives one data line rather than a trailing
    // empty one.
    if (rest.empty()) break;
  }
  // The blank line ends the event, and only then does the client dispatch it.
  out += '\n';
}

// The base is built before the members, so get_executor and peerText still see the socket before
// m_socket takes it over.
SseSubscriber::SseSubscriber(std::shared_ptr<OperatorServer> server, net::ip::tcp::socket socket,
                             std::optional<std::uint64_t> since)
    : EventStreamSession(std::move(server), socket.get_executor(), since, peerText(socket)),
      m_socket(std::move(socket)),
      m_keepAliveTimer(m_socket.get_executor()) {}

std::shared_ptr<SseSubscriber> SseSubscriber::self() {
  return std::static_pointer_cast<SseSubscriber>(shared_from_this());
}

void SseSubscriber::start() {
  if (!track()) return;
  // The header goes first and alone: a resumed stream may have no event to
  // send for a while, and the client waits for the header.
  write(std::string(kAnswerHeader), false);
  if (!join()) {
    end();
    return;
  }
  awaitPeer();
  awaitKeepAlive();
}

// The 32 spare bytes per event cover the "id: ", the digits, one "data: " and the newlines; JSON
// with more lines makes the string grow past the reservation.
void SseSubscriber::writeBatch(std::vector<StreamEvent> events) {
  std::string bytes;
  std::size_t size = 0;
  for (const StreamEvent& event : events) size += event.json->size() + 32;
  bytes.reserve(size);
  for (const StreamEvent& event : events) appendSseEvent(bytes, event);
  write(std::move(bytes), true);
}

void SseSubscriber::write(std::string bytes, bool events) {
  // m_out keeps the bytes alive until async_write completes; m_writing tells writing() and the
  // keep-alive tick that a write is in flight.
  m_out = std::move(bytes);
  m_writing = true;
  net::async_write(m_socket, net::buffer(m_out),
                   [self = self(), events](const boost::system::error_code& ec, std::size_t) {
                     self->onWritten(events, ec);
                   });
}

void SseSubscriber::onWritten(bool events, const boost::system::error_code& ec) {
  m_writing = false;
  if (ec) {
    end();
    return;
  }
  // Only event batches count as traffic; the header and keep-alives do not.
  if (events) m_wroteEvents = true;
  drainWhenDue();
}

void SseSubscriber::awaitPeer() {
  // Bytes the peer sends are dropped; any error, including end of file when the peer closes, ends
  // the session.
  m_socket.async_read_some(net::buffer(m_discard), [self = self()](const boost::system::error_code& ec, std::size_t) {
    if (ec) {
      self->end();
      return;
    }
    self->awaitPeer();
  });
}

void SseSubscriber::awaitKeepAlive() {
  m_keepAliveTimer.expires_after(server()->settings().keepAliveInterval);
  m_keepAliveTimer.async_wait(
      [self = self()](const boost::system::error_code& ec) { self->onKeepAlive(ec); });
}

void SseSubscriber::onKeepAlive(const boost::system::error_code& ec) {
  // end cancels the timer, which delivers an error here; the m_ended check stops a tick already
  // queued from rearming the timer.
  if (ec || m_ended) return;
  // The keep-alive is skipped while a write holds m_out and in any interval that already carried
  // events.
  if (!m_writing && !m_wroteEvents) write(std::string(kKeepAlive), false);
  m_wroteEvents = false;
  awaitKeepAlive();
}

void SseSubscriber::end() {
  // Errors on reads, writes, a slow subscriber and closeNow can all arrive here, so only the first
  // call does the work.
  if (m_ended) return;
  m_ended = true;
  leave();
  m_keepAliveTimer.cancel();
  // Shutdown and close errors are ignored because the peer may already be gone.
  boost::system::error_code ignored;
  m_socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
}

void SseSubscriber::closeNow() {
  end();
}

}  // namespace Veko::Gateway
