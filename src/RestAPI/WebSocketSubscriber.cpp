/*
 * Drives one WebSocket subscriber from the HTTP upgrade to its end. start configures Beast's
 * time-outs and accepts the upgrade, and onAccepted then joins the event stream and starts a read
 * loop that discards the peer's messages. The base class hands batches to writeBatch, which frames
 * them itself and sends them in one write, and onWritten then asks the base for the next batch.
 * Every failed accept, read or write leads to end(), which leaves the stream once and closes the
 * socket.
 */
#include "RestAPI/WebSocketSubscriber.h"

#include "RestAPI/OperatorServer.h"

namespace Veko::Gateway {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

// Peers have no business sending more than a ping's worth.
constexpr std::size_t kMaxIncomingMessage = 64 * 1024;

}  // namespace

// Worked sizes: a 100-byte payload gives 81 64; 300 bytes gives 81 7E 01 2C, the length as 16-bit
// big-endian; 70000 bytes gives 81 7F followed by the length as 8 big-endian bytes. The mask bit
// stays clear in every length byte.
void appendTextFrameHeader(std::string& out, std::size_t payloadBytes) {
  out += static_cast<char>(0x81);  // FIN, text
  if (payloadBytes < 126) {
    out += static_cast<char>(payloadBytes);
  } else if (payloadBytes <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>(payloadBytes >> 8);
    out += static_cast<char>(payloadBytes & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      out += static_cast<char>((static_cast<std::uint64_t>(payloadBytes) >> shift) & 0xFF);
    }
  }
}

WebSocketSubscriber::WebSocketSubscriber(std::shared_ptr<OperatorServer> server, net::ip::tcp::socket socket,
                                         std::optional<std::uint64_t> since)
    : EventStreamSession(std::move(server), socket.get_executor(), since, peerText(socket)),
      m_ws(std::move(socket)) {}

std::shared_ptr<WebSocketSubscriber> WebSocketSubscriber::self() {
  return std::static_pointer_cast<WebSocketSubscriber>(shared_from_this());
}

void WebSocketSubscriber::start(Request request) {
  // When track() refuses, the upgrade is never answered.
  if (!track()) return;
  const auto& settings = server()->settings();
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = settings.requestTimeout;
  // With keep-alive pings, Beast pings after half the idle time-out, so twice keepAliveInterval
  // makes it ping after one silent interval and close after two.
  timeouts.idle_timeout = 2 * settings.keepAliveInterval;
  timeouts.keep_alive_pings = true;
  m_ws.set_option(timeouts);
  m_ws.read_message_max(kMaxIncomingMessage);
  m_request = std::move(request);
  m_ws.async_accept(m_request, [self = self()](const boost::system::error_code& ec) { self->onAccepted(ec); });
}

void WebSocketSubscriber::onAccepted(const boost::system::error_code& ec) {
  m_request = {};
  // m_ended covers an end(), for example through closeNow, that arrived while the handshake was
  // pending.
  if (ec || m_ended) {
    end();
    return;
  }
  // When joining fails, the close is started but the read loop still runs, so the peer's close
  // reply or a read error ends the session.
  if (!join()) {
    m_ws.async_close(websocket::close_code::internal_error, [self = self()](const boost::system::error_code&) {});
  }
  awaitMessage();
}

void WebSocketSubscriber::awaitMessage() {
  m_ws.async_read(m_in, [self = self()](const boost::system::error_code& ec, std::size_t) { self->onMessage(ec); });
}

void WebSocketSubscriber::onMessage(const boost::system::error_code& ec) {
  if (ec) {
    end();
    return;
  }
  // The message is discarded, so m_in holds at most one message, which is capped by
  // kMaxIncomingMessage.
  m_in.clear();
  awaitMessage();
}

void WebSocketSubscriber::writeBatch(std::vector<StreamEvent> events) {
  // Once the stream is no longer open, nothing more is framed.
  if (!m_ws.is_open()) return;
  std::size_t size = 0;
  // 10 bytes per event is the largest header appendTextFrameHeader writes (1 + 1 + 8), so this
  // reserve covers the whole batch.
  for (const StreamEvent& event : events) size += event.json->size() + 10;
  std::string bytes;
  bytes.reserve(size);
  for (const StreamEvent& event : events) {
    appendTextFrameHeader(bytes, event.json->size());
    bytes += *event.json;
  }
  // writing() reports true from here until onWritten runs.
  m_writing = true;
  m_ws.next_layer().send(std::move(bytes),
                         [self = self()](const boost::system::error_code& ec) { self->onWritten(ec); });
}

void WebSocketSubscriber::onWritten(const boost::system::error_code& ec) {
  m_writing = false;
  if (ec) {
    end();
    return;
  }
  drainWhenDue();
}

void WebSocketSubscriber::disconnectSlow() {
  if (!m_ws.is_open()) return;
  m_ws.async_close(websocket::close_reason(websocket::close_code::policy_error, "fell behind the event stream"),
                   [self = self()](const boost::system::error_code&) {});
}

void WebSocketSubscriber::end() {
  if (m_ended) return;
  // This is set before leave() and the socket close, so the handlers of the cancelled operations,
  // which call end() again, return at once.
  m_ended = true;
  leave();
  boost::system::error_code ignored;
  beast::get_lowest_layer(m_ws).close(ignored);
}

void WebSocketSubscriber::closeNow() {
  end();
}

}  // namespace Veko::Gateway
