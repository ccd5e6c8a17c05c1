/*
 * Wraps one Asio stream socket, held through a shared pointer, behind NetSocket's int-sized calls.
 * Asynchronous reads and writes pass the error and the byte count, cast to int, to the caller's
 * handler. The blocking write and the endpoint queries throw boost::system::system_error instead.
 * cancel, close and shutdown report through the caller's error_code and also return it.
 */
#pragma once
// Adaptor of an Asio stream socket type to the NetSocket interface; the
// socket kind only adds how it connects.

#include "transport/NetSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <memory>
#include <utility>

namespace Veko::Base::Rpc {

template <typename Socket>
class TSocket : public NetSocket {
 public:
  explicit TSocket(boost::asio::io_context& ioService) : m_socket(std::make_shared<Socket>(ioService)) {}

  boost::system::error_code cancel(boost::system::error_code& error) override {
    m_socket->cancel(error);
    return error;
  }

  boost::system::error_code close(boost::system::error_code& error) override {
    m_socket->close(error);
    return error;
  }

  boost::system::error_code shutdown(int how, boost::system::error_code& error) override {
    m_socket->shutdown(toShutdownType(how), error);
    return error;
  }

  // Completes after some bytes or an error, so the count may be below size. data must stay valid
  // until the handler runs.
  void asyncReadSome(char* data, int size, IoHandler handler) override {
    m_socket->async_read_some(
        boost::asio::buffer(data, static_cast<std::size_t>(size)),
        [handler = std::move(handler)](const boost::system::error_code& error, std::size_t bytes) {
          handler(error, static_cast<int>(bytes));
        });
  }

  // async_write keeps writing until all size bytes are sent or an error occurs; on error the count
  // says how many went out.
  void asyncWrite(const char* data, int size, IoHandler handler) override {
    boost::asio::async_write(
        *m_socket, boost::asio::buffer(data, static_cast<std::size_t>(size)),
        [handler = std::move(handler)](const boost::system::error_code& error, std::size_t bytes) {
          handler(error, static_cast<int>(bytes));
        });
  }

  // Blocks until every byte is written; any failure throws, so a return always equals size.
  int write(const char* data, int size) override {
    boost::system::error_code error;
    const std::size_t written =
        boost::asio::write(*m_socket, boost::asio::buffer(data, static_cast<std::size_t>(size)), error);
    if (error) throw boost::system::system_error(error, "write");
    return static_cast<int>(written);
  }

  Endpoint localEndpoint() override {
    boost::system::error_code error;
    Endpoint endpoint = m_socket->local_endpoint(error);
    if (error) throw boost::system::system_error(error, "local_endpoint");
    return endpoint;
  }

  Endpoint remoteEndpoint() override {
    boost::system::error_code error;
    Endpoint endpoint = m_socket->remote_endpoint(error);
    if (error) throw boost::system::system_error(error, "remote_endpoint");
    return endpoint;
  }

 protected:
  // Any value other than kShutdownReceive or kShutdownSend shuts down both directions.
  static boost::asio::socket_base::shutdown_type toShutdownType(int how) {
    switch (how) {
      case kShutdownReceive:
        return boost::asio::socket_base::shutdown_receive;
      case kShutdownSend:
        return boost::asio::socket_base::shutdown_send;
      default:
        return boost::asio::socket_base::shutdown_both;
    }
  }

  std::shared_ptr<Socket> m_socket;
};

}  // namespace Veko::Base::Rpc
