#pragma once
// One accepted connection of the operator listener, while it speaks plain
// HTTP: reads a request, checks it (target, origin, route, token), hands it
// to its route's handler and writes the answer the handler gives. A request
// for the event stream hands the socket over to a WebSocket or SSE
// subscriber session instead.
//
//   [wait for the first byte]  idle time-out
//        -> [header, body]     request time-out from the first byte
//        -> handler ... answer no time-out: the handler decides
//        -> [write]            request time-out
//        -> kept: back to the start; otherwise close
//
// Every step runs on the connection's strand; answers from other threads
// are posted to it.

#include "RestAPI/OperatorResponder.h"
#include "RestAPI/OperatorServer.h"
#include "RestAPI/OperatorSession.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>

namespace Veko::Gateway {

struct RequestTarget;

class OperatorConnection : public OperatorSession, public std::enable_shared_from_this<OperatorConnection> {
 public:
  OperatorConnection(std::shared_ptr<OperatorServer> server, boost::asio::ip::tcp::socket socket);
  ~OperatorConnection() override;
  OperatorConnection(const OperatorConnection&) = delete;
  OperatorConnection& operator=(const OperatorConnection&) = delete;

  void start();
  // From any thread, once per request (the responder sees to that).
  void answer(OperatorAnswer answer);
  void closeNow() override;

 private:
  void awaitRequest();
  void onFirstBytes(const boost::system::error_code& ec, std::size_t bytes);
  void readRequest();
  void onRequest(const boost::system::error_code& ec);
  void dispatch();
  // Answers without reading on: the request was refused before its end.
  void refuse(const Problem& problem);
  void startEventStream(const RequestTarget& target);
  void write(OperatorAnswer answer, bool keepAlive);
  void onWritten(bool keepAlive, const boost::system::error_code& ec);
  void lingerAndClose();
  void drainLinger();
  void close();

  const std::shared_ptr<OperatorServer> m_server;
  boost::beast::tcp_stream m_stream;
  boost::beast::flat_buffer m_buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
  boost::beast::http::response<boost::beast::http::string_body> m_response;
  unsigned m_version = 11;
  bool m_keepAlive = false;
  std::size_t m_lingered = 0;
};

}  // namespace Veko::Gateway
