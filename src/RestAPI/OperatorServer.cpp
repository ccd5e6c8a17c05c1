#include "RestAPI/OperatorServer.h"

#include "RestAPI/OperatorConnection.h"
#include "RestAPI/OperatorSession.h"
#include "RestAPI/ListenEndpoint.h"
#include "common/Log.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>

namespace Veko::Gateway {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Pause before accepting again after a failed accept (descriptors
// exhausted), so that the failure does not spin a thread.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

}  // namespace

std::shared_ptr<OperatorServer> OperatorServer::create(OperatorServerSettings settings) {
  return std::shared_ptr<OperatorServer>(new OperatorServer(std::move(settings)));
}

OperatorServer::OperatorServer(OperatorServerSettings settings)
    : m_settings(std::move(settings)), m_token(m_settings.token), m_acceptor(m_io), m_acceptRetry(m_io) {}

// Reached only when the server never started, or once it has stopped: its
// threads hold it until then.
OperatorServer::~OperatorServer() = default;

void OperatorServer::addRoute(std::string method, std::string_view pattern, RouteAccess access,
                              OperatorHandler handler) {
  m_routes.add(std::move(method), pattern, access, std::move(handler));
}

void OperatorServer::setEventSource(std::shared_ptr<EventHub> hub, EventSubscribe subscribe) {
  m_eventHub = std::move(hub);
  m_eventSubscribe = std::move(subscribe);
  m_routes.add("GET", "/events", RouteAccess::Protected, {});
}

tcp::endpoint OperatorServer::listenEndpoint(boost::system::error_code& ec) {
  return Gateway::listenEndpoint(m_io, m_settings.bindAddress, m_settings.port, ec);
}

bool OperatorServer::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_started || m_stopping) return false;
  m_started = true;

  boost::system::error_code ec;
  const tcp::endpoint endpoint = listenEndpoint(ec);
  if (!ec) m_acceptor.open(endpoint.protocol(), ec);
  if (!ec) m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) m_acceptor.bind(endpoint, ec);
  if (!ec) m_acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) m_port = m_acceptor.local_endpoint(ec).port();
  if (ec) {
    LOG_ERROR("", "operator listener cannot listen on %s:%u: %s", m_settings.bindAddress.c_str(),
              static_cast<unsigned>(m_settings.port), ec.message().c_str());
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_stopping = true;
    return false;
  }
  LOG_INFO("", "operator listener listens on %s:%u", endpoint.address().to_string().c_str(),
           static_cast<unsigned>(m_port.load()));

  accept();
  for (int i = 0; i < std::max(m_settings.threads, 1); ++i) {
    m_threads.emplace_back([self = shared_from_this()] { self->runThread(); });
  }
  return true;
}

void OperatorServer::runThread() {
  // Nothing to do is no reason to return before stop().
  const auto guard = net::make_work_guard(m_io);
  for (;;) {
    try {
      m_io.run();
      return;
    } catch (const std::exception& e) {
      LOG_ERROR("", "operator listener thread caught: %s", e.what());
    }
  }
}

void OperatorServer::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_stopping = true;
    if (!m_started) return;
    const auto self = std::this_thread::get_id();
    if (std::any_of(m_threads.begin(), m_threads.end(), [self](const std::thread& t) { return t.get_id() == self; })) {
      // A thread cannot join itself: another one finishes the stop.
      std::thread([server = shared_from_this()] { server->stopNow(); }).detach();
      return;
    }
  }
  stopNow();
}

void OperatorServer::stopNow() {
  m_io.stop();
  for (std::thread& thread : m_threads) thread.join();
  finish();
}

// Once every thread has left the I/O context. Closing the acceptor and
// every session makes each pending operation complete with an error, and
// polling the context once more lets those completions end their chains,
// so that no handler (and no session it holds) stays queued in a context
// that will never run again. Sessions that start meanwhile are refused
// (track), and answers given later are dropped (postWhileServing).
void OperatorServer::finish() {
  std::vector<std::shared_ptr<OperatorSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    for (const auto& entry : m_sessions) {
      if (auto session = entry.second.lock()) sessions.push_back(std::move(session));
    }
  }
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
  m_acceptRetry.cancel();
  for (const auto& session : sessions) session->closeNow();
  sessions.clear();
  m_io.restart();
  for (;;) {
    try {
      m_io.poll();
      break;
    } catch (const std::exception& e) {
      LOG_ERROR("", "operator listener shutdown caught: %s", e.what());
    }
  }
}

void OperatorServer::accept() {
  m_acceptor.async_accept(net::make_strand(m_io), [this](const boost::system::error_code& ec, tcp::socket socket) {
    onAccept(ec, std::move(socket));
  });
}

void OperatorServer::onAccept(const boost::system::error_code& ec, tcp::socket socket) {
  if (!m_acceptor.is_open() || ec == net::error::operation_aborted) return;
  if (ec) {
    LOG_WARN("", "operator listener accept failed: %s", ec.message().c_str());
    m_acceptRetry.expires_after(kAcceptRetryDelay);
    m_acceptRetry.async_wait([this](const boost::system::error_code& waitEc) {
      if (!waitEc) accept();
    });
    return;
  }
  if (m_open.load() >= m_settings.maxConnections) {
    m_refused.fetch_add(1, std::memory_order_relaxed);
    bool log = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      log = !m_fullLogged;
      m_fullLogged = true;
    }
    if (log) LOG_WARN("", "operator listener has %zu connections: closing new ones", m_settings.maxConnections);
    boost::system::error_code ignored;
    socket.close(ignored);
  } else {
    // Events go out in small writes, each as soon as it is due: Nagle's
    // wait for the peer's (delayed) acknowledgement would hold them back.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<OperatorConnection>(shared_from_this(), std::move(socket))->start();
  }
  accept();
}

bool OperatorServer::track(const std::shared_ptr<OperatorSession>& session) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_finished) return false;
  m_sessions.emplace(session.get(), session);
  m_open.store(m_sessions.size(), std::memory_order_relaxed);
  return true;
}

void OperatorServer::forget(const OperatorSession* session) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_sessions.erase(session) == 0) return;
  m_open.store(m_sessions.size(), std::memory_order_relaxed);
  if (m_sessions.size() < m_settings.maxConnections) m_fullLogged = false;
}

void OperatorServer::postWhileServing(const net::any_io_executor& executor, std::function<void()> work) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_finished) net::post(executor, std::move(work));
}

}  // namespace Veko::Gateway
