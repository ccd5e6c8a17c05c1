#pragma once
// A whole gateway inside the fuzzing process (tests/support's, logged in to
// its simulated front), and a plain HTTP connection to it that is kept
// between requests.
//
// Threads: the front serves on its own thread; the service runs its HTTP
// workers, the engine's workers and the trading client's network and callback
// threads. The fuzzing thread only sends requests and reads answers.

#include "FuzzSupport.h"
#include "support/InProcessGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fuzz {

// The in-process gateway of tests/support, its order answers waiting at
// most `answerLimit`.
class LoopbackGateway {
 public:
  explicit LoopbackGateway(std::chrono::milliseconds answerLimit) : m_gateway(options(answerLimit)) {
    check(m_gateway.ok(), m_gateway.failure().c_str());
  }

  bool waitReady(std::chrono::milliseconds limit) const { return m_gateway.waitReady(limit); }
  std::uint16_t port() const { return m_gateway.port(); }
  Veko::FrontSim::Simulator& front() { return m_gateway.front(); }

 private:
  static Veko::Test::InProcessGatewayOptions options(std::chrono::milliseconds answerLimit) {
    Veko::Test::InProcessGatewayOptions options;
    options.settings.answerTimeout = answerLimit;
    options.settings.reconnectDelay = std::chrono::milliseconds(100);
    return options;
  }

  Veko::Test::InProcessGateway m_gateway;
};

// What came back for one request.
struct HttpReply {
  bool answered = false;  // a whole header arrived
  std::string head;       // status line and header lines, each ending in CRLF
  std::string body;
  bool hasLength = false;  // the body was delimited by Content-Length
  bool closed = false;     // the server ended the connection after it
  int closeError = 0;      // ended by this error (ECONNRESET, say); 0: an orderly close
  // Where the request went: its number on its connection and the age of the
  // connection, evidence for connection-level faults.
  int requestOnConnection = 0;
  std::chrono::milliseconds connectionAge{0};
};

// The value of the header `name` in `head` (exact case, as the server writes
// it), "" when absent; a header given twice fails the input.
inline std::string headerValue(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = head.find(key);
  if (at == std::string::npos) return "";
  check(head.find(key, at + 1) == std::string::npos, "a header given twice");
  const std::size_t from = at + key.size();
  return head.substr(from, head.find("\r\n", from) - from);
}

// One client connection, opened when needed and kept while the server keeps
// it. An answer that does not come within the guard fails the input: every
// answer of the gateway is bounded by its own time limits.
class HttpConnection {
 public:
  static constexpr int kAnswerGuardSeconds = 5;

  explicit HttpConnection(std::uint16_t port) : m_port(port) {}
  ~HttpConnection() { disconnect(); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  HttpReply exchange(const std::string& request) {
    if (m_fd >= 0 && closedWhileIdle()) disconnect();
    if (m_fd < 0) connect();
    HttpReply reply;
    reply.requestOnConnection = ++m_requests;
    reply.connectionAge =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_opened);
    if (sendAll(request)) {
      readReply(reply);
    } else {
      reply.closed = true;
    }
    if (reply.closed) disconnect();
    return reply;
  }

 private:
  // A kept connection that the server has closed since its last answer (its
  // idle limit); anything else waiting on it was never asked for.
  bool closedWhileIdle() {
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return false;
    char byte;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    check(n <= 0, "bytes between answers that nobody asked for");
    return true;
  }

  void connect() {
    m_pending.clear();
    m_closeError = 0;
    m_requests = 0;
    m_opened = std::chrono::steady_clock::now();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    check(m_fd >= 0, "no socket for the HTTP connection");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return;
    // Interrupted, the connection goes on being made in the background.
    check(errno == EINTR && waitFor(POLLOUT), "the gateway refuses HTTP connections");
    int error = 0;
    socklen_t length = sizeof(error);
    check(::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0,
          "the gateway refuses HTTP connections");
  }

  // Waits up to the guard time for `events` on the socket. The fuzzer's
  // time-out alarm interrupts blocking calls now and then: they are resumed,
  // not taken for the end of the connection.
  bool waitFor(short events) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerGuardSeconds);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{m_fd, events, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;
      check(ready == 0 || errno == EINTR, "poll on the HTTP connection failed");
    }
  }

  void disconnect() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
  }

  bool sendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void readReply(HttpReply& reply) {
    std::size_t headEnd;
    while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) {
        check(m_pending.empty(), "the connection ended inside an answer's header");
        reply.closed = true;
        reply.closeError = m_closeError;
        return;
      }
    }
    reply.answered = true;
    reply.head = m_pending.substr(0, headEnd + 2);
    m_pending.erase(0, headEnd + 4);

    const std::string length = headerValue(reply.head, "Content-Length");
    reply.hasLength = !length.empty();
    if (!reply.hasLength) {
      while (fill()) {
      }
      reply.body.swap(m_pending);
      reply.closed = true;
      reply.closeError = m_closeError;
      return;
    }
    check(length.find_first_not_of("0123456789") == std::string::npos && length.size() < 10,
          "Content-Length is not a decimal number");
    const std::size_t size = std::stoul(length);
    while (m_pending.size() < size) check(fill(), "the connection ended inside an answer's body");
    reply.body = m_pending.substr(0, size);
    m_pending.erase(0, size);
    check(m_pending.empty(), "bytes after an answer that nobody asked for");
    if (headerValue(reply.head, "Connection") != "keep-alive") {
      check(!fill(), "bytes after an answer that closes the connection");
      reply.closed = true;
      reply.closeError = m_closeError;
    }
  }

  // False at the end of the connection (orderly, or by an error: m_closeError).
  bool fill() {
    char chunk[16384];
    for (;;) {
      check(waitFor(POLLIN), "no answer within the guard time");
      const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n > 0) {
        m_pending.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      m_closeError = n < 0 ? errno : 0;
      return false;
    }
  }

  std::uint16_t m_port;
  int m_fd = -1;
  std::string m_pending;
  int m_closeError = 0;
  int m_requests = 0;
  std::chrono::steady_clock::time_point m_opened;
};

}  // namespace fuzz
