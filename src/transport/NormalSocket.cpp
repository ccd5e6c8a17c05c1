/*
 * Connects the socket to numeric addresses only: toEndpoint checks the port, then parses the host
 * as IPv6 and then as IPv4. Failures reach the caller as error codes, never as exceptions.
 */
#include "transport/NormalSocket.h"

#include "transport/ErrorCodes.h"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <exception>

namespace Veko::Base::Rpc {

namespace {

using boost::asio::ip::tcp;

// IPv6 literal first, then IPv4; no name resolution.
tcp::endpoint toEndpoint(const std::string& host, int port, boost::system::error_code& error) {
  // A port outside 0..65535 would otherwise be truncated into another port.
  if (port < 0 || port > 65535) {
    // The port check fails with EINVAL in the system category.
    error = boost::system::error_code(EINVAL, boost::system::system_category());
    return tcp::endpoint();
  }
  const boost::asio::ip::address_v6 v6 = boost::asio::ip::make_address_v6(host, error);
  if (!error) return tcp::endpoint(v6, static_cast<unsigned short>(port));
  // The IPv4 attempt overwrites the IPv6 error, so when both fail the IPv4 parse error is the one
  // reported.
  const boost::asio::ip::address_v4 v4 = boost::asio::ip::make_address_v4(host, error);
  if (!error) return tcp::endpoint(v4, static_cast<unsigned short>(port));
  return tcp::endpoint();
}

}  // namespace

NormalSocket::NormalSocket(boost::asio::io_context& ioService) : TSocket(ioService) {}

NormalSocket::~NormalSocket() {
  boost::system::error_code ignored;
  m_socket->close(ignored);
}

void NormalSocket::asyncConnect(const std::string& host, int port, ConnectHandler handler) {
  boost::system::error_code error;
  try {
    const tcp::endpoint endpoint = toEndpoint(host, port, error);
    if (!error) {
      // On success the handler goes to async_connect and nothing is posted.
      m_socket->async_connect(endpoint, handler);
      return;
    }
  } catch (const std::exception&) {
    error = operationAbortedError();
  }
  // Posting keeps a parse failure off the caller's stack: the handler runs later on the socket's
  // executor, as a real connect failure would.
  boost::asio::post(m_socket->get_executor(), [handler = std::move(handler), error] { handler(error); });
}

void NormalSocket::connect(const std::string& host, int port, boost::system::error_code& error) {
  try {
    const tcp::endpoint endpoint = toEndpoint(host, port, error);
    if (!error) m_socket->connect(endpoint, error);
  } catch (const std::exception&) {
    // Any std::exception from parsing or connecting is reported as operationAbortedError().
    error = operationAbortedError();
  }
}

}  // namespace Veko::Base::Rpc
