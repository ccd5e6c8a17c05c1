#pragma once
// The plain TCP socket of the transport.

#include "transport/TSocket.h"

#include <boost/asio/ip/tcp.hpp>

namespace Veko::Base::Rpc {

class NormalSocket : public TSocket<boost::asio::ip::tcp::socket> {
 public:
  explicit NormalSocket(boost::asio::io_context& ioService);
  // Closes the socket; errors are ignored.
  ~NormalSocket() override;

  // A host that is not a numeric address completes with the conversion
  // error without any connection attempt; the completion is posted, never
  // run inside this call, so callers may hold their locks while calling.
  void asyncConnect(const std::string& host, int port, ConnectHandler handler) override;
  void connect(const std::string& host, int port, boost::system::error_code& error) override;

  boost::asio::ip::tcp::socket& socket() override { return *m_socket; }
};

}  // namespace Veko::Base::Rpc
