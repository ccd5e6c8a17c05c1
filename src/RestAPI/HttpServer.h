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
// a connection with no request for idleTimeout, or a request not complete
// within requestTimeout of its first byte, is closed; malformed HTTP closes
// the connection.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

struct HttpServerSettings {
  std::string bindAddress;  // numeric address or host name; "" listens on every IPv4 address
  std::uint16_t port = 0;   // 0 picks a free port
  int workers = 5;
  std::chrono::milliseconds idleTimeout{30000};
  std::chrono::milliseconds requestTimeout{10000};
  std::uint64_t maxBodyBytes = 1024 * 1024;
  std::uint32_t maxHeaderBytes = 8 * 1024;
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
  void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void awaitSignal();
  void finish();

  // For connections.
  const HttpServerSettings& settings() const { return m_settings; }
  const HttpHandler* findRoute(const std::string& target) const;
  void track(HttpServerConnection* connection);
  void forget(HttpServerConnection* connection);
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
  boost::asio::signal_set m_signals;
  std::atomic<std::uint16_t> m_port{0};

  std::mutex m_mutex;  // guards the three below
  bool m_finished = false;
  bool m_ran = false;
  std::unordered_set<HttpServerConnection*> m_connections;
};

}  // namespace Veko::Gateway
