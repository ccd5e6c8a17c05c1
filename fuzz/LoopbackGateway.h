#pragma once
// A whole gateway inside the fuzzing process: a simulated front on a free
// loopback port, the engine, and the service logged in to the front and
// serving HTTP on a free port of 127.0.0.1 from a thread of its own; and a
// plain HTTP connection to it that is kept between requests.
//
// Threads: the front serves on its own thread; the service runs its HTTP
// workers, the engine's workers and the trading client's network and callback
// threads. The fuzzing thread only sends requests and reads answers.

#include "FuzzSupport.h"
#include "RestAPI/RestService.h"
#include "TradeApi/TradeApiFactory.h"
#include "common/LogBytes.h"
#include "common/XmlConfig.h"
#include "front-sim/Simulator.h"
#include "transport/RpcEngine.h"

#include <arpa/inet.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>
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

// Lines that reach the root logger, from any thread: the first ERROR or
// FATAL line (a request handler or a trading callback that threw, for
// instance), and the last few WARN lines as evidence when a check fails.
class LogLines : public log4cxx::AppenderSkeleton {
 public:
  static constexpr std::size_t kWarnings = 8;

  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    const std::string message = Veko::Base::Common::messageBytes(event->getMessage());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (event->getLevel()->toInt() < log4cxx::Level::ERROR_INT) {
      m_warnings.push_back(message);
      if (m_warnings.size() > kWarnings) m_warnings.pop_front();
    } else if (m_firstError.empty()) {
      m_firstError = message;
    }
  }
  void close() override {}
  bool requiresLayout() const override { return false; }

  std::string firstError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstError;
  }
  std::deque<std::string> warnings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_warnings;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firstError.clear();
    m_warnings.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_firstError;
  std::deque<std::string> m_warnings;
};

class LoopbackGateway {
 public:
  // answerLimit: how long an order request waits for the front's answer.
  explicit LoopbackGateway(std::chrono::milliseconds answerLimit) {
    check(m_front.start(), "the simulated front cannot listen");
    auto config = std::make_shared<Veko::Base::Common::XmlConfig>();
    check(loadConfig(*config, m_front.port()), "the gateway configuration cannot be written or read");

    m_engine = std::make_shared<Veko::Base::Rpc::RpcEngine>();
    m_engine->start();
    Veko::Gateway::GatewaySettings settings;
    settings.answerTimeout = answerLimit;
    settings.reconnectDelay = std::chrono::milliseconds(100);
    m_service = std::make_shared<Veko::Gateway::RestService>(
        m_engine->workerService().get_executor(), Veko::createTradeApi(settings.reconnectDelay), settings);
    check(m_service->init(config), "the gateway refuses its configuration");
    m_server = std::thread([service = m_service] { service->start(); });
  }

  ~LoopbackGateway() {
    m_service->requestStop();
    m_server.join();
    m_engine->stop();
    m_engine->join();
    m_service.reset();
    m_front.stop();
  }

  LoopbackGateway(const LoopbackGateway&) = delete;
  LoopbackGateway& operator=(const LoopbackGateway&) = delete;

  // Listening, logged in and synchronised; false when that takes longer
  // than `limit`.
  bool waitReady(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_service->listenPort() == 0 || !m_service->isReady()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::uint16_t port() const { return m_service->listenPort(); }
  Veko::FrontSim::Simulator& front() { return m_front; }

 private:
  // The configuration reader reads files only: the file lives just long
  // enough to be read.
  static bool loadConfig(Veko::Base::Common::XmlConfig& config, int frontPort) {
    char pattern[] = "/tmp/fuzz-endpoints-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    const std::string dir = pattern;
    const std::string path = dir + "/config.xml";
    std::ofstream(path) << "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/></APP>"
                        << "<TradeAPI><item key=\"host\" value=\"tcp://127.0.0.1:" << frontPort << "\"/>"
                        << "<item key=\"userID\" value=\"demo\"/><item key=\"passwd\" value=\"demo\"/>"
                        << "<item key=\"accountID\" value=\"DEMO001\"/></TradeAPI></configure>";
    const bool loaded = config.load(path) == 0;
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
    return loaded;
  }

  Veko::FrontSim::Simulator m_front;
  std::shared_ptr<Veko::Base::Rpc::RpcEngine> m_engine;
  std::shared_ptr<Veko::Gateway::RestService> m_service;
  std::thread m_server;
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
