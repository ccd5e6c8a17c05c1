/*
 * Runs the reconnect loop described in TcpClient.h. Steps read and update the shared state under
 * m_mutex, then release it before connecting, resolving or closing. Each posted handler, timer
 * wait and resolver callback captures shared_from_this(), so the client lives until they have run.
 * m_stopped is checked again at each step, so a stop() arriving between steps ends the loop at the
 * next one. m_resolving keeps a second attempt from starting while a look-up is pending.
 */
#include "transport/TcpClient.h"

#include "common/Log.h"
#include "common/StringSplit.h"
#include "common/Url.h"
#include "transport/ErrorCodes.h"
#include "transport/NormalSocket.h"

#include <boost/asio/post.hpp>

namespace Veko::Base::Rpc {

namespace {

const char* const kLogger = "Veko";

}  // namespace

TcpClient::TcpClient(boost::asio::io_context& ioService, const std::string& addressList,
                     std::chrono::milliseconds reconnectDelay, HostResolver resolver)
    : m_ioService(ioService),
      m_reconnectTimer(ioService),
      m_reconnectDelay(reconnectDelay),
      m_resolver(resolver ? std::move(resolver) : systemHostResolver(ioService)) {
  // An entry that parseUrl rejects gets no slot, so m_index counts only the accepted entries.
  for (const std::string& entry : Common::splitTrimmed(addressList, ';')) {
    std::string scheme;
    std::string host;
    int port = 0;
    if (!Common::parseUrl(entry, scheme, host, port)) continue;
    m_hosts.push_back(host);
    m_ports.push_back(port);
  }
  // -1 marks an empty list; every later index use checks for it.
  m_index = m_hosts.empty() ? -1 : 0;
}

TcpClient::~TcpClient() = default;

int TcpClient::start() {
  // Posted so that the first attempt runs on the I/O service rather than on the caller's thread.
  boost::asio::post(m_ioService, [self = shared_from_this()] { self->startConnectAsync(); });
  return 0;
}

void TcpClient::stop() {
  std::shared_ptr<NetConnection> attempt;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_stopped = true;
    m_reconnectTimer.cancel();
    // Copied under the lock and closed after releasing it.
    attempt = m_connection;
  }
  // A connect still in flight is not among the live connections: close it
  // too, so that it cannot come up after the stop.
  if (attempt) attempt->postClose();
  boost::asio::post(m_ioService, [self = shared_from_this()] { self->closeAllConnections(); });
}

std::shared_ptr<NetConnection> TcpClient::createConnection() {
  auto strand = std::make_shared<NetConnection::Strand>(m_ioService);
  auto socket = std::make_shared<NormalSocket>(m_ioService);
  auto connection = std::make_shared<NetConnection>(strand, socket);
  connection->setTraffic(m_traffic);
  return connection;
}

void TcpClient::startConnectAsync() {
  std::string host;
  int port = 0;
  bool lookUp = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Returns if a look-up is pending or the current connection is up.
    if (m_stopped || m_resolving) return;
    if (m_connection && m_connection->isConnected()) return;
    if (m_index < 0) {
      // With an empty list each attempt fails with badAddressError. onDisconnected still arms the
      // timer, so this repeats every reconnect delay.
      boost::asio::post(m_ioService, [self = shared_from_this(), previous = m_connection] {
        self->onDisconnected(badAddressError(), previous);
      });
      return;
    }
    host = m_hosts[m_index];
    port = m_ports[m_index];
    lookUp = !isNumericHost(host);
    // Set in the same critical section as the check above, so two callers cannot both start a
    // look-up.
    m_resolving = lookUp;
  }
  if (!lookUp) {
    connectTo(host, host, port);
    return;
  }
  m_resolver(host, [self = shared_from_this(), host, port](const boost::system::error_code& error,
                                                           const std::string& address) {
    self->handleResolve(error, host, port, address);
  });
}

void TcpClient::handleResolve(const boost::system::error_code& error, const std::string& host, int port,
                              const std::string& address) {
  std::shared_ptr<NetConnection> previous;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_resolving = false;
    if (m_stopped) return;
    previous = m_connection;
  }
  if (error || address.empty()) {
    // An empty address with no error is reported as host_not_found.
    const boost::system::error_code reported = error ? error : boost::asio::error::host_not_found;
    LOG_WARN(kLogger, "TcpClient::handleResolve,%p, cannot resolve host %s, error:%d, msg:%s",
             static_cast<void*>(this), host.c_str(), reported.value(), reported.message().c_str());
    // A failed attempt like a refused connect: the subclass hears of it and
    // the next attempt follows after the reconnect delay.
    onDisconnected(reported, previous);
    return;
  }
  LOG_INFO(kLogger, "TcpClient::handleResolve,%p, host %s resolved to %s", static_cast<void*>(this),
           host.c_str(), address.c_str());
  connectTo(host, address, port);
}

void TcpClient::connectTo(const std::string& host, const std::string& address, int port) {
  std::shared_ptr<NetConnection> connection;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_stopped) return;
    m_connection = createConnection();
    connection = m_connection;
  }

  // createConnection is virtual, so an override may return no connection or one without a socket.
  if (!connection || !connection->socket()) {
    // Nothing to connect with: counts as a failed attempt.
    if (connection) {
      connection->setManager(std::weak_ptr<NetManager>(shared_from_this()));
      connection->onDisconnected(operationAbortedError());
    } else {
      onDisconnected(operationAbortedError(), connection);
    }
  } else {
    connection->setManager(std::weak_ptr<NetManager>(shared_from_this()));
    // The completion runs in the connection's strand, so start() and the
    // connection's own handlers are serialised even on a multi-threaded service.
    connection->socket()->asyncConnect(
        address, port,
        connection->inStrand([self = shared_from_this(), connection](const boost::system::error_code& error) {
          self->handleConnect(error, connection);
        }));
  }
  // Logged on the failed path as well.
  LOG_INFO(kLogger, "TcpClient::startConnectAsync,%p, peer:%s:%d", static_cast<void*>(this), host.c_str(),
           port);
}

void TcpClient::handleConnect(const boost::system::error_code& error,
                              const std::shared_ptr<NetConnection>& connection) {
  // These defaults are what gets logged when the list is empty.
  std::string host = "0.0.0.0";
  int port = 0;
  bool stopped = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_index >= 0) {
      host = m_hosts[m_index];
      port = m_ports[m_index];
    }
    stopped = m_stopped;
  }
  LOG_INFO(kLogger, "TcpClient::handleConnect,%p, peer:%s:%d, error:%d, msg:%s", static_cast<void*>(this),
           host.c_str(), port, error.value(), error.message().c_str());
  // When stopped while the connect was in flight, the connection is closed and neither reported
  // nor retried.
  if (stopped) {
    connection->close();
    return;
  }
  if (error) {
    onDisconnected(error, connection);
    return;
  }
  // Only a connection that came up joins the live connections; a failed one is only reported.
  addConnection(connection);
  connection->start();
}

void TcpClient::onDisconnected(const boost::system::error_code& error,
                               const std::shared_ptr<NetConnection>&) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Once stopped, no timer is armed and the loop ends.
  if (m_stopped) return;
  std::string oldHost = "0.0.0.0";
  int oldPort = 0;
  std::string newHost = "0.0.0.0";
  int newPort = 0;
  if (m_index >= 0) {
    oldHost = m_hosts[m_index];
    oldPort = m_ports[m_index];
    // Moves to the next entry after every failure, including a lost connection. For example, with
    // three hosts, index 2 becomes 0.
    m_index = (m_index + 1) % static_cast<int>(m_hosts.size());
    newHost = m_hosts[m_index];
    newPort = m_ports[m_index];
  }
  LOG_INFO(kLogger,
           "TcpClient::onDisconnected,%p, peer:%s:%d, %d, %s, will reconnect to %s:%d after %d seconds.",
           static_cast<void*>(this), oldHost.c_str(), oldPort, error.value(), error.message().c_str(),
           newHost.c_str(), newPort, static_cast<int>(m_reconnectDelay.count() / 1000));

  // Resetting the expiry cancels any wait still pending. That wait then completes with an error
  // and does not reconnect, so only one retry is ever scheduled.
  m_reconnectTimer.expires_after(m_reconnectDelay);
  m_reconnectTimer.async_wait([self = shared_from_this()](const boost::system::error_code& timerError) {
    // A wait cancelled by stop() or by a newer expiry ends here without an attempt.
    if (!timerError) self->startConnectAsync();
  });
}

std::string TcpClient::currentAddress() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_index < 0) return "0.0.0.0:0";
  return m_hosts[m_index] + ":" + std::to_string(m_ports[m_index]);
}

std::shared_ptr<NetConnection> TcpClient::currentConnection() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_connection;
}

}  // namespace Veko::Base::Rpc
