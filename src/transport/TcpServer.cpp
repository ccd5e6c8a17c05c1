/*
 * Accepts TCP connections for the transport. listen() opens, binds and listens the acceptor,
 * records the bound port and posts the first accept. Each completion registers and starts the
 * accepted NetConnection and then arms the next accept, so one accept is pending at a time until
 * the acceptor closes. Every acceptor operation runs on m_acceptStrand, including the close in
 * stop(); that close makes the pending accept finish with operation_aborted, which ends the loop.
 * Both listen() and stop() call shared_from_this(), so the server must already be owned by a
 * std::shared_ptr, and a notification whose hook is empty is dropped.
 */
#include "transport/TcpServer.h"

#include "common/Log.h"
#include "transport/NormalSocket.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>

namespace Veko::Base::Rpc {

namespace {

const char* const kLogger = "Veko";

}  // namespace

// m_acceptStrand is declared before m_acceptor, so it is built first and the acceptor's handlers
// run through it.
TcpServer::TcpServer(boost::asio::io_context& ioService)
    : m_ioService(ioService),
      m_acceptStrand(boost::asio::make_strand(ioService)),
      m_acceptor(m_acceptStrand) {}

TcpServer::~TcpServer() = default;

bool TcpServer::listen(const std::string& host, int port, boost::system::error_code& error) {
  using boost::asio::ip::tcp;
  // make_address only parses numeric text and does no name lookup, so a host such as "localhost"
  // fails here with `error` set.
  const boost::asio::ip::address address = boost::asio::ip::make_address(host, error);
  if (error) return false;
  // The range is checked before the narrowing cast, because 70000 would otherwise silently become
  // port 4464.
  if (port < 0 || port > 65535) {
    error = boost::system::error_code(EINVAL, boost::system::system_category());
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  m_acceptor.open(endpoint.protocol(), error);
  if (!error) m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) m_acceptor.bind(endpoint, error);
  if (!error) m_acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  // Closing on any failed step lets a later listen() open the acceptor again, and the close's own
  // error is ignored so `error` keeps the first failure.
  if (error) {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    return false;
  }
  // With port 0 the system picks the port, and only local_endpoint() reveals it; the atomic store
  // lets port() be read from other threads.
  m_port = m_acceptor.local_endpoint(error).port();
  if (error) return false;
  boost::asio::post(m_acceptStrand, [self = shared_from_this()] { self->acceptNext(); });
  return true;
}

void TcpServer::stop() {
  // Posting the close onto the accept strand keeps it from racing acceptNext() or handleAccept()
  // on another thread.
  boost::asio::post(m_acceptStrand, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->m_acceptor.close(ignored);
    self->closeAllConnections();
  });
}

std::shared_ptr<NetConnection> TcpServer::createConnection() {
  auto strand = std::make_shared<NetConnection::Strand>(m_ioService);
  auto socket = std::make_shared<NormalSocket>(m_ioService);
  return std::make_shared<NetConnection>(strand, socket);
}

void TcpServer::acceptNext() {
  if (!m_acceptor.is_open()) return;
  std::shared_ptr<NetConnection> connection = createConnection();
  m_acceptor.async_accept(connection->socket()->socket(),
                          [self = shared_from_this(), connection](const boost::system::error_code& error) {
                            self->handleAccept(error, connection);
                          });
}

void TcpServer::handleAccept(const boost::system::error_code& error,
                             const std::shared_ptr<NetConnection>& connection) {
  // An aborted accept, or any completion after the acceptor was closed, ends the loop without
  // arming another accept.
  if (error == boost::asio::error::operation_aborted || !m_acceptor.is_open()) return;
  if (error) {
    // A failed accept (a peer gone before it was accepted, descriptors
    // exhausted) does not end listening.
    LOG_WARN(kLogger, "TcpServer::handleAccept,%p, error:%d, msg:%s", static_cast<void*>(this), error.value(),
             error.message().c_str());
  } else {
    // The manager is passed as a weak pointer, so the connection does not keep the server alive.
    connection->setManager(std::weak_ptr<NetManager>(shared_from_this()));
    addConnection(connection);
    // start() runs on the connection's own strand: inline if the caller is already on it, queued
    // otherwise.
    boost::asio::dispatch(*connection->strand(), [connection] { connection->start(); });
  }
  acceptNext();
}

void TcpServer::onConnected(const std::shared_ptr<NetConnection>& connection) {
  if (m_connectedHook) m_connectedHook(connection);
}

void TcpServer::onDisconnected(const boost::system::error_code& error,
                               const std::shared_ptr<NetConnection>& connection) {
  if (m_disconnectedHook) m_disconnectedHook(error, connection);
}

void TcpServer::onPackage(const char* message, int length, const std::shared_ptr<NetConnection>& connection) {
  if (m_packageHook) m_packageHook(message, length, connection);
}

}  // namespace Veko::Base::Rpc
