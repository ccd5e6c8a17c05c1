#pragma once
// One accepted TCP connection of the HTTP server: reads one request at a
// time, hands it to its route's handler and writes the answer the handler
// gives through the HttpExchange. Every step runs on the connection's strand;
// answers from other threads are posted to it, answers given on it are
// written at once.
//
//   [wait for the first byte]  idle time-out; may be closed to make room
//        -> [header] -> [body]  request time-out from the first byte
//        -> handler ... answer  no time-out: the handler decides
//        -> [write]             request time-out for each step that writes
//                               nothing, however long the whole answer takes
//        -> keep-alive: back to the start; otherwise close

#include "RestAPI/HttpExchange.h"
#include "RestAPI/HttpServer.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include <list>
#include <memory>
#include <optional>

namespace Veko::Gateway {

class HttpServerConnection : public std::enable_shared_from_this<HttpServerConnection> {
 public:
  HttpServerConnection(std::shared_ptr<HttpServer> server, boost::asio::ip::tcp::socket socket);
  ~HttpServerConnection();
  HttpServerConnection(const HttpServerConnection&) = delete;
  HttpServerConnection& operator=(const HttpServerConnection&) = delete;

  void start();
  // From any thread.
  void answer(HttpAnswer answer);
  boost::asio::any_io_executor executor() { return m_stream.get_executor(); }
  // Only while no worker runs: the server's shutdown.
  void closeNow();
  // On the strand, after the server picked this connection to make room:
  // closes it unless a request has begun meanwhile.
  void evict();

 private:
  friend class HttpServer;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void awaitRequest();
  void onFirstBytes(const boost::system::error_code& ec, std::size_t bytes);
  void parseBuffered();
  void onHeader(const boost::system::error_code& ec, std::size_t bytes);
  // Finds the route of a complete header; false (connection closed) when
  // there is none.
  bool acceptHeader();
  void onBody(const boost::system::error_code& ec, std::size_t bytes);
  void deliver();
  void write(HttpAnswer answer);
  void writeSome();
  void onWritten(const boost::system::error_code& ec, std::size_t bytes);
  void close();

  const std::shared_ptr<HttpServer> m_server;
  boost::beast::tcp_stream m_stream;
  boost::beast::flat_buffer m_buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
  const HttpHandler* m_handler = nullptr;
  bool m_keepAlive = false;
  // Waiting for the first byte of a request, nothing buffered (strand only).
  bool m_awaitingRequest = false;
  // The answer being written; both released once written, so that an idle
  // connection does not hold its last answer.
  std::optional<Response> m_response;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> m_serializer;
  bool m_keepAfterWrite = false;

  // Guarded by the server's mutex. m_idleNode holds this connection's one
  // node while it is busy; the node is spliced into the server's idle list
  // while it waits for its next request.
  std::list<HttpServerConnection*> m_idleNode;
  std::list<HttpServerConnection*>::iterator m_idleEntry;
  bool m_evicting = false;
};

}  // namespace Veko::Gateway
