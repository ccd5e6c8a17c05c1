#pragma once
// The operator listener: an HTTP/1.1 server of its own, beside the gateway's
// main listener, for everything beyond the trading endpoints (health,
// metrics, the event stream, the order API, the dashboard page).
//
// Threads: start() returns at once; `threads` threads (two are plenty) run
// one I/O context until stop(). Each connection lives on a strand of its
// own. Handlers run on those threads and answer through their responder
// from any thread.
//
// Requests: routed by method and path pattern (OperatorRoutes). An unknown
// path gets a 404 problem, a known path asked with another method a 405
// with Allow; a body above maxBodyBytes a 413 and a header above
// maxHeaderBytes a 431, both closing the connection; malformed HTTP a 400.
// Every answer carries Content-Length; keep-alive follows HTTP/1.1 (kept
// unless "Connection: close"; HTTP/1.0 only with "Connection: keep-alive").
// A connection with no request for idleTimeout, or a request not read
// within requestTimeout of its first byte, is closed.
//
// Access: with a token set, a protected route needs it (AccessToken.h),
// else 401 with WWW-Authenticate. Whatever the token, a request whose
// Origin names another host than its Host is refused with 403; without a
// token, so is a request whose Host is not an address or localhost (see
// SameOrigin.h).
//
// The event stream: GET /events, protected, once an event source is set.
// A WebSocket upgrade gets one text message per event; any other GET gets
// Server-Sent Events (text/event-stream, "id: <seq>" and "data: <event>"
// per event). `since=N` in the query, or Last-Event-ID (SSE, which wins),
// resumes after event N (EventHub.h). Every keepAliveInterval a WebSocket
// ping, or an SSE comment line when nothing else was written, keeps
// proxies from closing a quiet stream; a WebSocket peer that answers
// nothing for two intervals is closed. A subscriber more than
// subscriberQueueBytes of events behind is disconnected (WebSocket close
// 1008, SSE end of stream) and logged at WARN. Writes are batched: one
// write carries every event queued when it starts, and a subscriber writes
// at most once per eventFlushInterval (EventStreamSession.h), so that a
// stream of small events does not cost a system call each.

#include "RestAPI/AccessToken.h"
#include "RestAPI/EventHub.h"
#include "RestAPI/OperatorRoutes.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Veko::Gateway {

class OperatorSession;

struct OperatorServerSettings {
  std::string bindAddress = "127.0.0.1";  // numeric address or host name; "" is every IPv4 address
  std::uint16_t port = 0;                 // 0 picks a free port: see port()
  std::string token;                      // empty: no token
  int threads = 2;
  std::uint32_t maxHeaderBytes = 8 * 1024;
  std::uint64_t maxBodyBytes = 1024 * 1024;
  std::chrono::milliseconds idleTimeout{30000};
  std::chrono::milliseconds requestTimeout{10000};
  std::chrono::milliseconds keepAliveInterval{15000};
  std::chrono::microseconds eventFlushInterval{2000};
  std::size_t subscriberQueueBytes = 16 * 1024 * 1024;
  // Connections beyond this many (subscribers included) are closed at once.
  std::size_t maxConnections = 512;
};

// Registers a subscriber of GET /events with the hub under the producer's
// lock, for instance
//   [&](std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber) {
//     std::lock_guard<std::mutex> lock(cacheMutex);
//     hub->subscribe(since, subscriber, snapshotOfTheCaches);
//   }
// Called on a listener thread.
using EventSubscribe =
    std::function<void(std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber)>;

class OperatorServer : public std::enable_shared_from_this<OperatorServer> {
 public:
  // Connections keep the server alive, so it is always held by a shared
  // pointer; once started it runs until stop().
  static std::shared_ptr<OperatorServer> create(OperatorServerSettings settings);
  ~OperatorServer();
  OperatorServer(const OperatorServer&) = delete;
  OperatorServer& operator=(const OperatorServer&) = delete;

  // Before start(). `method` in upper case, `pattern` like "/orders/{id}".
  void addRoute(std::string method, std::string_view pattern, RouteAccess access, OperatorHandler handler);
  // Before start(): serves GET /events from `hub`.
  void setEventSource(std::shared_ptr<EventHub> hub, EventSubscribe subscribe);

  // Binds, listens and starts the threads; false, with an ERROR line, when
  // the address cannot be bound, and when called a second time or after
  // stop().
  bool start();
  // The port listened on once started (the chosen one for port 0).
  std::uint16_t port() const { return m_port.load(); }
  // Closes every connection and joins the threads; answers given later are
  // dropped. From any thread; from one of the server's own (a handler) the
  // stop completes on a thread of its own.
  void stop();

  // For the metrics.
  std::size_t openConnections() const { return m_open.load(std::memory_order_relaxed); }
  std::uint64_t refusedConnections() const { return m_refused.load(std::memory_order_relaxed); }

 private:
  friend class EventStreamSession;
  friend class OperatorConnection;
  friend class WebSocketSubscriber;
  friend class SseSubscriber;

  explicit OperatorServer(OperatorServerSettings settings);

  boost::asio::ip::tcp::endpoint listenEndpoint(boost::system::error_code& ec);
  void accept();
  void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void runThread();
  void stopNow();
  void finish();

  // For the sessions.
  const OperatorServerSettings& settings() const { return m_settings; }
  const OperatorRoutes& routes() const { return m_routes; }
  const AccessToken& accessToken() const { return m_token; }
  const std::shared_ptr<EventHub>& eventHub() const { return m_eventHub; }
  const EventSubscribe& eventSubscribe() const { return m_eventSubscribe; }
  // False once the server has finished: the session must not start.
  bool track(const std::shared_ptr<OperatorSession>& session);
  void forget(const OperatorSession* session);
  // Posts unless the server has finished; after that nothing would run it.
  void postWhileServing(const boost::asio::any_io_executor& executor, std::function<void()> work);

  const OperatorServerSettings m_settings;
  const AccessToken m_token;
  OperatorRoutes m_routes;
  std::shared_ptr<EventHub> m_eventHub;
  EventSubscribe m_eventSubscribe;

  // Declared before the context: sessions destroyed with the context's
  // queued handlers still find them.
  mutable std::mutex m_mutex;  // guards the members up to the context
  bool m_started = false;
  bool m_stopping = false;
  bool m_finished = false;
  bool m_fullLogged = false;
  std::unordered_map<const OperatorSession*, std::weak_ptr<OperatorSession>> m_sessions;
  std::vector<std::thread> m_threads;
  std::atomic<std::size_t> m_open{0};
  std::atomic<std::uint64_t> m_refused{0};
  std::atomic<std::uint16_t> m_port{0};

  boost::asio::io_context m_io;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_acceptRetry;
};

}  // namespace Veko::Gateway
