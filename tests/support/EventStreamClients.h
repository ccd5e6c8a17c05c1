#pragma once
// Clients of the operator listener's event stream for the tests: Beast's own
// WebSocket client, and a raw socket reading Server-Sent Events line by line
// so that tests see exactly what the server writes.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Veko::Gateway::Test {

// A guard against a test hanging on a server that never sends; tests wait
// for events, not for the guard.
constexpr int kClientReceiveGuardSeconds = 10;

inline void guardReceives(int fd) {
  timeval guard{kClientReceiveGuardSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
}

using Headers = std::vector<std::pair<std::string, std::string>>;

class WebSocketClient {
 public:
  // Connects and asks for the upgrade; `status()` is 101 when it was
  // granted, 0 when not (Beast keeps a refusal's answer to itself: see
  // upgradeAnswer for that).
  WebSocketClient(std::uint16_t port, const std::string& target, const Headers& headers = {},
                  int receiveBufferBytes = 0)
      : m_ws(m_io) {
    auto& socket = m_ws.next_layer();
    socket.open(boost::asio::ip::tcp::v4());
    if (receiveBufferBytes > 0) socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBufferBytes));
    guardReceives(socket.native_handle());
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    m_ws.set_option(boost::beast::websocket::stream_base::decorator(
        [headers](boost::beast::websocket::request_type& request) {
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    m_ws.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
      if (kind == boost::beast::websocket::frame_type::ping) ++m_pings;
      if (kind == boost::beast::websocket::frame_type::pong) ++m_pongs;
    });
    m_ws.read_message_max(256 * 1024 * 1024);
    boost::system::error_code ec;
    m_ws.handshake(m_response, "127.0.0.1:" + std::to_string(port), target, ec);
    m_upgraded = !ec;
  }

  unsigned status() const { return m_upgraded ? m_response.result_int() : 0; }

  // The next message; nothing once the connection has ended (closeCode()
  // then tells how, when the server sent a close frame).
  std::optional<std::string> read() {
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    m_ws.read(buffer, ec);
    if (ec) {
      m_error = ec;
      return std::nullopt;
    }
    return boost::beast::buffers_to_string(buffer.data());
  }

  void ping() { m_ws.ping({}); }
  void close() { m_ws.close(boost::beast::websocket::close_code::normal, m_error); }

  int closeCode() const { return static_cast<int>(m_ws.reason().code); }
  std::string closeReason() const { 
    const auto& reason = m_ws.reason().reason;
    return std::string(reason.data(), reason.size());
  }
  boost::system::error_code error() const { return m_error; }
  int pings() const { return m_pings; }
  int pongs() const { return m_pongs; }

 private:
  boost::asio::io_context m_io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> m_ws;
  boost::beast::websocket::response_type m_response;
  boost::system::error_code m_error;
  bool m_upgraded = false;
  std::atomic<int> m_pings{0};
  std::atomic<int> m_pongs{0};
};

class SseClient {
 public:
  struct Item {
    bool comment = false;
    std::string id;
    std::string data;  // data lines joined with '\n'
  };

  SseClient(std::uint16_t port, const std::string& target, const Headers& headers = {}, int receiveBufferBytes = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBufferBytes > 0) {
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    }
    guardReceives(m_fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
    std::string request = "GET " + target + " HTTP/1.1\r\nAccept: text/event-stream\r\n";
    bool host = false;
    for (const auto& [name, value] : headers) {
      request += name + ": " + value + "\r\n";
      host = host || name == "Host";
    }
    if (!host) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    request += "\r\n";
    ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~SseClient() { ::close(m_fd); }
  SseClient(const SseClient&) = delete;
  SseClient& operator=(const SseClient&) = delete;

  // The answer's header, up to the blank line; "" when the connection ended first.
  std::string header() {
    m_pending.erase(0, std::exchange(m_read, 0));
    m_scanned = 0;
    std::size_t end;
    while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return "";
    }
    std::string header = m_pending.substr(0, end + 4);
    m_pending.erase(0, end + 4);
    return header;
  }

  // The next event or comment; nothing once the connection has ended.
  std::optional<Item> next() {
    Item item;
    bool hasData = false;
    for (;;) {
      const std::optional<std::string> line = nextLine();
      if (!line) return std::nullopt;
      if (line->empty()) {
        if (hasData) return item;
        continue;
      }
      if ((*line)[0] == ':') {
        Item comment;
        comment.comment = true;
        comment.data = line->substr(1);
        return comment;
      }
      const std::size_t colon = line->find(':');
      const std::string field = line->substr(0, colon);
      std::string value = colon == std::string::npos ? "" : line->substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (field == "id") item.id = value;
      if (field == "data") {
        if (hasData) item.data += '\n';
        item.data += value;
        hasData = true;
      }
    }
  }

  // The next event, skipping comments.
  std::optional<Item> nextEvent() {
    for (;;) {
      auto item = next();
      if (!item || !item->comment) return item;
    }
  }

  void shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

 private:
  // Lines are taken from m_read on; the bytes before it are dropped only
  // when more are read, so that a large read is not moved once per line.
  std::optional<std::string> nextLine() {
    std::size_t end;
    while ((end = m_pending.find('\n', m_scanned)) == std::string::npos) {
      m_scanned = m_pending.size();
      if (!fill()) return std::nullopt;
    }
    std::string line = m_pending.substr(m_read, end - m_read);
    m_read = end + 1;
    m_scanned = m_read;
    return line;
  }

  bool fill() {
    m_pending.erase(0, m_read);
    m_scanned -= m_read;
    m_read = 0;
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    m_pending.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int m_fd = -1;
  std::string m_pending;
  std::size_t m_read = 0;     // start of the bytes not yet taken
  std::size_t m_scanned = 0;  // searched for a line end up to here
};

// The header of the answer to a WebSocket upgrade request with `headers`
// added, whatever its status.
inline std::string upgradeAnswer(std::uint16_t port, const std::string& target, Headers headers) {
  headers.insert(headers.end(), {{"Upgrade", "websocket"},
                                 {"Connection", "Upgrade"},
                                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                 {"Sec-WebSocket-Version", "13"}});
  SseClient client(port, target, headers);
  return client.header();
}

}  // namespace Veko::Gateway::Test
