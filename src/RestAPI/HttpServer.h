#pragma once
// The gateway's HTTP front: a route table of exact paths answering POST only,
// served by a fixed pool of worker threads.
//
// Threads: run() blocks its caller, who is one of the workers, until stop().
// Each worker runs an I/O context of its own, and each accepted connection
// lives on one of them (in turn), so that a request is read, handled and
// answered on one thread without waking another: on a machine with few
// cores, a wake-up costs more than the whole request. The handler of a route
// is called on its connection's worker once the whole body has arrived and
// should not block it: it answers at once or later through the HttpExchange,
// from any thread. Requests that leave the
// route table (another path, another method) get no answer: the connection is
// closed.
//
// Limits on untrusted clients: a body above maxBodyBytes or a header above
// maxHeaderBytes closes the connection before anything is allocated for it;
// a connection with no request for idleTimeout, a request not complete
// within requestTimeout of its first byte, or an answer of which no byte
// could be written for requestTimeout (a client that stopped reading), is
// closed; malformed HTTP closes the connection. An answer that keeps flowing
// is written to the end however long it takes.
//
// At most maxConnections are open: a new one closes the connection that has
// waited longest for its next request; when every one is busy (reading a
// request, waiting for its answer or writing it), the new one is closed at
// once instead. Descriptors thus run out on the clients' side of the cap,
// not on the trading front's reconnection or the log files.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Veko::Gateway {

class HttpExchange;
class HttpServerConnection;

// body: exactly the request's Content-Length bytes. keepAlive: HTTP/1.1 and
// later always; HTTP/1.0 only with "Connection: keep-alive" in any case.
using HttpHandler = std::function<void(const std::shared_ptr<HttpExchange>& exchange, const std::string& body,
                                       bool keepAlive)>;
using HttpSignalHandler = std::function<void(int signalNumber)>;

// Descriptors a gateway needs besides its HTTP connections. A running
// gateway was counted holding 29: standard streams, the log file, six I/O
// contexts of three each (epoll, eventfd, timerfd: five HTTP workers and the
// transport), the listener, the front's connection, the pipes of the signal
// and logging machinery. To these come at times the spare descriptor for
// refusing under exhaustion, a reconnection's socket, a rolled log file, the
// log configuration re-read every 8 s, and connections closed at the cap
// whose descriptors are not released yet. 64 is about twice the count.
inline constexpr std::uint64_t kReservedDescriptors = 64;
inline constexpr std::size_t kMaxConnectionsCeiling = 10000;

// The default cap of concurrent HTTP connections for a process whose soft
// open-file limit is `openFileLimit`: 10,000, or the limit less the
// reserve when that is lower (half the limit when the limit is so small
// that the reserve would take most of it).
std::size_t defaultMaxConnections(std::uint64_t openFileLimit);
// The same for this process's limit now.
std::size_t defaultMaxConnections();

struct HttpServerSettings {
  std::string bindAddress;  // numeric address or host name; "" listens on every IPv4 address
  std::uint16_t port = 0;   // 0 picks a free port
  int workers = 5;
  std::chrono::milliseconds idleTimeout{30000};
  std::chrono::milliseconds requestTimeout{10000};
  std::uint64_t maxBodyBytes = 1024 * 1024;
  std::uint32_t maxHeaderBytes = 8 * 1024;
  std::size_t maxConnections = defaultMaxConnections();  // 0 is taken as 1
};

// A snapshot of the connections, for monitoring.
struct HttpServerLoad {
  std::size_t open = 0;       // accepted and not yet closed
  std::size_t idle = 0;       // of them, waiting for their next request
  std::uint64_t evicted = 0;  // closed while idle to make room for a new one
  std::uint64_t refused = 0;  // closed at once: at the cap with none idle, or out of descriptors
};

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  // Connections keep the server (and with it the I/O context their sockets
  // live on) alive, so it is always held by a shared pointer.
  static std::shared_ptr<HttpServer> create(HttpServerSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Before run(). The query string of a request is not part of its path.
  void addRoute(const std::string& path, HttpHandler handler);
  // Before run(). While the server runs, SIGINT, SIGTERM and SIGQUIT (the
  // keyboard's other break key, Ctrl+\) are caught and handed to the handler
  // on a worker thread instead of ending the process. Without a handler no
  // signal is caught.
  void setSignalHandler(HttpSignalHandler handler);

  // Binds and listens; false, with an ERROR line, when the address cannot be
  // bound. run() calls it when it has not been called.
  bool open();
  // The port listened on, once open() succeeded (the chosen one for port 0).
  std::uint16_t port() const { return m_port; }

  // Serves until stop(); false when open() fails, and when called a second
  // time. When it returns, every connection is closed and later answers are
  // discarded.
  bool run();
  // From any thread, request and signal handlers included (but not from a
  // raw POSIX signal handler: that is what setSignalHandler is for). Before
  // run() it makes run() return at once.
  void stop();

  // From any thread.
  HttpServerLoad load() const;

 private:
  friend class HttpServerConnection;

  explicit HttpServer(HttpServerSettings settings);

  boost::asio::ip::tcp::endpoint listenEndpoint(boost::system::error_code& ec);
  // Runs `io` until it stops (or, readyOnly, only the handlers ready now),
  // going on after a handler throws.
  static void runWorker(boost::asio::io_context& io, bool readyOnly = false);
  // The context of the next accepted connection.
  boost::asio::io_context& nextConnectionContext();
  void accept();
  void retryAcceptLater();
  void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  // Out of descriptors: the connection waiting longest in the listen queue
  // is taken with the spare descriptor and closed, so that its client learns
  // at once instead of waiting for a slot; false when that failed too.
  bool refuseWithSpareDescriptor();
  // Whether a connection just accepted may stay: below the cap, or at it
  // once an idle connection was picked to make room.
  bool admit();
  // Picks the longest idle connection and has its strand close it; false
  // when none is idle.
  bool makeRoomLocked();
  void awaitSignal();
  void finish();

  // For connections.
  const HttpServerSettings& settings() const { return m_settings; }
  const HttpHandler* findRoute(const std::string& target) const;
  void track(HttpServerConnection* connection);
  void forget(HttpServerConnection* connection);
  // A connection waits for the first byte of its next request: it may be
  // closed to make room from now until unpark().
  void park(HttpServerConnection* connection);
  void unpark(HttpServerConnection* connection);
  // The connection picked by makeRoomLocked() was not closed: it had become
  // busy meanwhile.
  void evictionDeclined(HttpServerConnection* connection);
  // Posts unless the server has finished; after that nothing would run it.
  void postWhileServing(const boost::asio::any_io_executor& executor, std::function<void()> work);

  const HttpServerSettings m_settings;
  std::map<std::string, HttpHandler> m_routes;
  HttpSignalHandler m_signalHandler;

  // One per worker; the first also runs the acceptor and the signal set.
  std::vector<std::unique_ptr<boost::asio::io_context>> m_contexts;
  boost::asio::io_context& m_io;
  std::size_t m_nextContext = 0;  // on the first context only
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_acceptRetry;
  int m_spareDescriptor = -1;   // on the first context only
  bool m_acceptFailing = false;  // on the first context only
  boost::asio::signal_set m_signals;
  std::atomic<std::uint16_t> m_port{0};

  mutable std::mutex m_mutex;  // guards everything below
  bool m_finished = false;
  bool m_ran = false;
  std::unordered_set<HttpServerConnection*> m_connections;
  // Idle connections, the longest waiting first. Each connection owns one
  // node, spliced in and out, so that a request costs no allocation here.
  std::list<HttpServerConnection*> m_idle;
  std::size_t m_evicting = 0;  // picked to make room, not yet gone
  std::uint64_t m_evicted = 0;
  std::uint64_t m_refused = 0;
  std::uint64_t m_refusedInRun = 0;  // since the last admission, for logging a run once
};

}  // namespace Veko::Gateway
