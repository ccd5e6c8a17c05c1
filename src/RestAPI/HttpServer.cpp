#include "RestAPI/HttpServer.h"

#include "RestAPI/HttpServerConnection.h"
#include "RestAPI/ListenEndpoint.h"
#include "common/Log.h"
#include "common/OpenFileLimit.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

namespace Veko::Gateway {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Pause before accepting again after a failed accept (descriptors exhausted),
// so that the failure does not spin a worker.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

int openSpareDescriptor() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool outOfDescriptors(const boost::system::error_code& ec) {
  return ec == boost::system::errc::too_many_files_open ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

std::size_t defaultMaxConnections(std::uint64_t openFileLimit) {
  const std::uint64_t room =
      openFileLimit > 2 * kReservedDescriptors ? openFileLimit - kReservedDescriptors : openFileLimit / 2;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, 1, kMaxConnectionsCeiling));
}

std::size_t defaultMaxConnections() {
  return defaultMaxConnections(Veko::Base::Common::openFileLimit());
}

std::shared_ptr<HttpServer> HttpServer::create(HttpServerSettings settings) {
  return std::shared_ptr<HttpServer>(new HttpServer(std::move(settings)));
}

namespace {

std::vector<std::unique_ptr<net::io_context>> makeContexts(int workers) {
  std::vector<std::unique_ptr<net::io_context>> contexts;
  for (int i = 0; i < std::max(workers, 1); ++i) {
    contexts.push_back(std::make_unique<net::io_context>(1));
    // A context opens its descriptors (epoll, eventfd, timerfd) with its
    // first socket. Opened now, at start, so that no connection accepted
    // while descriptors are exhausted has to open them, fail and throw out
    // of the accept chain.
    tcp::socket opensTheReactor(*contexts.back());
  }
  return contexts;
}

}  // namespace

HttpServer::HttpServer(HttpServerSettings settings)
    : m_settings(std::move(settings)),
      m_contexts(makeContexts(m_settings.workers)),
      m_io(*m_contexts.front()),
      m_acceptor(m_io),
      m_acceptRetry(m_io),
      m_signals(m_io) {}

HttpServer::~HttpServer() = default;

void HttpServer::addRoute(const std::string& path, HttpHandler handler) {
  m_routes[path] = std::move(handler);
}

void HttpServer::setSignalHandler(HttpSignalHandler handler) {
  m_signalHandler = std::move(handler);
}

tcp::endpoint HttpServer::listenEndpoint(boost::system::error_code& ec) {
  return Gateway::listenEndpoint(m_io, m_settings.bindAddress, m_settings.port, ec);
}

bool HttpServer::open() {
  if (m_acceptor.is_open()) return true;
  boost::system::error_code ec;
  const tcp::endpoint endpoint = listenEndpoint(ec);
  if (!ec) m_acceptor.open(endpoint.protocol(), ec);
  if (!ec) m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) m_acceptor.bind(endpoint, ec);
  if (!ec) m_acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) m_port = m_acceptor.local_endpoint(ec).port();
  if (!ec) m_spareDescriptor = openSpareDescriptor();
  if (ec) {
    LOG_ERROR_GBK("", "HTTP server cannot listen on %s:%u: %s", m_settings.bindAddress.c_str(),
                  static_cast<unsigned>(m_settings.port), ec.message().c_str());
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    return false;
  }
  return true;
}

bool HttpServer::run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ran) return false;
    m_ran = true;
  }
  if (!open()) return false;

  if (m_signalHandler) {
    boost::system::error_code ec;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT}) {
      m_signals.add(signalNumber, ec);
      if (ec) LOG_ERROR_GBK("", "HTTP server cannot catch signal %d: %s", signalNumber, ec.message().c_str());
    }
    awaitSignal();
  }
  accept();

  // A worker without a connection yet must wait for one, not return.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  for (auto& io : m_contexts) guards.push_back(net::make_work_guard(*io));
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < m_contexts.size(); ++i) {
    workers.emplace_back([io = m_contexts[i].get()] { runWorker(*io); });
  }
  runWorker(m_io);
  for (auto& worker : workers) worker.join();
  guards.clear();

  finish();
  return true;
}

void HttpServer::runWorker(net::io_context& io, bool readyOnly) {
  for (;;) {
    try {
      if (readyOnly) {
        io.poll();
      } else {
        io.run();
      }
      return;
    } catch (const std::exception& e) {
      LOG_ERROR_GBK("", "HTTP worker caught: %s", e.what());
    }
  }
}

void HttpServer::stop() {
  // Under the lock so that a late stop cannot cut short the final drain.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_finished) return;
  for (auto& io : m_contexts) io->stop();
}

net::io_context& HttpServer::nextConnectionContext() {
  net::io_context& io = *m_contexts[m_nextContext];
  m_nextContext = (m_nextContext + 1) % m_contexts.size();
  return io;
}

void HttpServer::accept() {
  // The socket is bound to the strand of its worker's context: one thread
  // runs that context, but answers posted from other threads go through the
  // strand as well, and it tells the connection when it runs on its own.
  try {
    m_acceptor.async_accept(
        net::make_strand(nextConnectionContext()),
        [this](const boost::system::error_code& ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
  } catch (const std::exception& e) {
    // Nothing would accept again: retry after a pause instead.
    LOG_ERROR_GBK("", "HTTP accept cannot start: %s", e.what());
    retryAcceptLater();
  }
}

void HttpServer::retryAcceptLater() {
  m_acceptRetry.expires_after(kAcceptRetryDelay);
  m_acceptRetry.async_wait([this](const boost::system::error_code& waitEc) {
    if (!waitEc) accept();
  });
}

void HttpServer::onAccept(const boost::system::error_code& ec, tcp::socket socket) {
  // Closed by finish(): a connection accepted meanwhile is not served.
  if (!m_acceptor.is_open() || ec == net::error::operation_aborted) return;
  if (ec) {
    if (!m_acceptFailing) LOG_WARN_GBK("", "HTTP accept failed: %s", ec.message().c_str());
    m_acceptFailing = true;
    // Each refusal takes one client off the listen queue, so accepting again
    // at once cannot spin; anything else waits a moment.
    if (outOfDescriptors(ec) && refuseWithSpareDescriptor()) {
      accept();
    } else {
      retryAcceptLater();
    }
    return;
  }
  if (m_acceptFailing) {
    m_acceptFailing = false;
    LOG_INFO_GBK("", "HTTP accept works again");
  }
  if (m_spareDescriptor < 0) m_spareDescriptor = openSpareDescriptor();

  // Accepting goes on first, whatever becomes of this connection.
  accept();
  if (admit()) {
    std::make_shared<HttpServerConnection>(shared_from_this(), std::move(socket))->start();
  } else {
    boost::system::error_code ignored;
    socket.close(ignored);
  }
}

bool HttpServer::refuseWithSpareDescriptor() {
  if (m_spareDescriptor < 0) return false;
  ::close(m_spareDescriptor);
  // The listener is non-blocking once an asynchronous accept has run on it:
  // an empty queue answers EAGAIN here rather than blocking the worker.
  const int client = ::accept4(m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_refused;
    }
    ::close(client);
  }
  m_spareDescriptor = openSpareDescriptor();
  return client >= 0;
}

bool HttpServer::admit() {
  const std::size_t cap = std::max<std::size_t>(m_settings.maxConnections, 1);
  bool admitted = true;
  bool refusalsBegin = false;
  std::uint64_t refusalsEnded = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connections.size() - m_evicting >= cap) admitted = makeRoomLocked();
    if (admitted) {
      refusalsEnded = m_refusedInRun;
      m_refusedInRun = 0;
    } else {
      ++m_refused;
      refusalsBegin = ++m_refusedInRun == 1;
    }
  }
  if (refusalsBegin) {
    LOG_WARN_GBK("", "HTTP connections at the cap of %zu, none idle: new ones are closed at once", cap);
  }
  if (refusalsEnded > 0) {
    LOG_INFO_GBK("", "HTTP connections below the cap again; %llu were refused meanwhile",
                 static_cast<unsigned long long>(refusalsEnded));
  }
  return admitted;
}

bool HttpServer::makeRoomLocked() {
  if (m_idle.empty()) return false;
  HttpServerConnection* const oldest = m_idle.front();
  oldest->m_idleNode.splice(oldest->m_idleNode.end(), m_idle, m_idle.begin());
  oldest->m_evicting = true;
  ++m_evicting;
  ++m_evicted;
  // Null when its last owner is letting go of it: it is closing anyway, and
  // forget() settles the count.
  const auto victim = oldest->weak_from_this().lock();
  // The victim's own strand closes it: its socket is not this thread's.
  if (victim && !m_finished) net::post(victim->executor(), [victim] { victim->evict(); });
  return true;
}

void HttpServer::awaitSignal() {
  m_signals.async_wait([this](const boost::system::error_code& ec, int signalNumber) {
    if (ec) return;
    try {
      m_signalHandler(signalNumber);
    } catch (const std::exception& e) {
      LOG_ERROR_GBK("", "HTTP signal handler threw: %s", e.what());
    }
    awaitSignal();
  });
}

// Runs on the thread of run() once every worker has left its I/O context.
// Closing the acceptor, the signal set and every connection makes each
// pending operation complete with an error; polling the contexts once more
// lets those completions end their chains, so that no handler (and no
// connection it holds) stays queued in a context that will never run again.
// Polling, not running: the time limits of answers still awaited are timers
// on these contexts, and the stop must not wait for them; they are destroyed
// with their answers. Nothing is posted across contexts once m_finished is
// set, so one pass over them is enough.
void HttpServer::finish() {
  boost::system::error_code ignored;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    for (HttpServerConnection* connection : m_connections) connection->closeNow();
  }
  m_acceptor.close(ignored);
  m_acceptRetry.cancel();
  if (m_spareDescriptor >= 0) {
    ::close(m_spareDescriptor);
    m_spareDescriptor = -1;
  }
  m_signals.clear(ignored);
  m_signals.cancel(ignored);
  for (auto& io : m_contexts) {
    io->restart();
    runWorker(*io, true);
  }
}

const HttpHandler* HttpServer::findRoute(const std::string& target) const {
  const auto route = m_routes.find(target.substr(0, target.find('?')));
  return route == m_routes.end() ? nullptr : &route->second;
}

void HttpServer::track(HttpServerConnection* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connections.insert(connection);
}

void HttpServer::forget(HttpServerConnection* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connections.erase(connection);
  if (connection->m_idleNode.empty()) m_idle.erase(connection->m_idleEntry);
  if (connection->m_evicting) --m_evicting;
}

void HttpServer::park(HttpServerConnection* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // One picked to make room is closing: it must not be picked twice.
  if (connection->m_evicting || connection->m_idleNode.empty()) return;
  m_idle.splice(m_idle.end(), connection->m_idleNode, connection->m_idleEntry);
}

void HttpServer::unpark(HttpServerConnection* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (connection->m_idleNode.empty()) {
    connection->m_idleNode.splice(connection->m_idleNode.end(), m_idle, connection->m_idleEntry);
  }
}

void HttpServer::evictionDeclined(HttpServerConnection* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!connection->m_evicting) return;
  connection->m_evicting = false;
  --m_evicting;
  --m_evicted;
}

HttpServerLoad HttpServer::load() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  HttpServerLoad load;
  load.open = m_connections.size();
  load.idle = m_idle.size();
  load.evicted = m_evicted;
  load.refused = m_refused;
  return load;
}

void HttpServer::postWhileServing(const net::any_io_executor& executor, std::function<void()> work) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_finished) net::post(executor, std::move(work));
}

}  // namespace Veko::Gateway
