#pragma once
// The socket interface the connection and the client work through, so that
// other socket kinds could be put under them. Completion callbacks are
// called on the socket's I/O service; callers that need serialisation wrap
// them (the connection wraps them in its strand).
//
// Error reporting: cancel/close/shutdown/connect fill their out-argument and
// never throw; write and the endpoint getters throw boost::system::system_error;
// the asynchronous operations report through their completion.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <string>

namespace Veko::Base::Rpc {

class NetSocket {
 public:
  using Endpoint = boost::asio::ip::tcp::endpoint;
  // (error, bytes transferred)
  using IoHandler = std::function<void(const boost::system::error_code&, int)>;
  using ConnectHandler = std::function<void(const boost::system::error_code&)>;

  enum ShutdownHow { kShutdownReceive = 0, kShutdownSend = 1, kShutdownBoth = 2 };

  virtual ~NetSocket() = default;

  virtual boost::system::error_code cancel(boost::system::error_code& error) = 0;
  virtual boost::system::error_code close(boost::system::error_code& error) = 0;
  virtual boost::system::error_code shutdown(int how, boost::system::error_code& error) = 0;

  // The buffer must stay valid until the completion has run.
  virtual void asyncReadSome(char* data, int size, IoHandler handler) = 0;
  // Completes when all `size` bytes are written or on the first error.
  virtual void asyncWrite(const char* data, int size, IoHandler handler) = 0;

  // `host` must be a numeric IPv6 or IPv4 address; names are resolved by
  // the caller beforehand.
  virtual void asyncConnect(const std::string& host, int port, ConnectHandler handler) = 0;
  virtual void connect(const std::string& host, int port, boost::system::error_code& error) = 0;

  virtual int write(const char* data, int size) = 0;
  virtual Endpoint localEndpoint() = 0;
  virtual Endpoint remoteEndpoint() = 0;

  // For socket options (TCP_NODELAY) and for accepting into it.
  virtual boost::asio::ip::tcp::socket& socket() = 0;
};

}  // namespace Veko::Base::Rpc
