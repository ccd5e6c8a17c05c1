#include "RestAPI/HttpServerConnection.h"

#include "common/Log.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace Veko::Gateway {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

constexpr std::size_t kFirstReadBytes = 4096;
constexpr const char* kContentType = "application/json;charset=utf-8";

// Unsent bytes the kernel may hold for a connection. Without a bound it
// takes megabytes of a large answer at once and lets the writer go on only
// once a third of them has drained: a client reading a few hundred kB/s
// then shows no progress for many seconds while it reads steadily, and the
// write's time limit would close it. With the bound, every 64 kB the client
// reads lets the next write step complete, and an answer waiting on a slow
// client stays in the gateway's memory, not also in the kernel's.
constexpr int kUnsentLowWater = 128 * 1024;

// HTTP/1.1 and later keep the connection whatever the client asks for;
// HTTP/1.0 keeps it only when asked to with exactly this token.
bool decideKeepAlive(const http::request<http::string_body>& request) {
  if (request.version() >= 11) return true;
  std::string connection(request[http::field::connection]);
  std::transform(connection.begin(), connection.end(), connection.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return connection == "keep-alive";
}

}  // namespace

HttpServerConnection::HttpServerConnection(std::shared_ptr<HttpServer> server, net::ip::tcp::socket socket)
    : m_server(std::move(server)),
      m_stream(std::move(socket)),
      m_idleNode{this},
      m_idleEntry(m_idleNode.begin()) {
  // Best effort: without it, only clients reading very slowly are affected.
  const int lowWater = kUnsentLowWater;
  ::setsockopt(m_stream.socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof(lowWater));
}

HttpServerConnection::~HttpServerConnection() {
  m_server->forget(this);
}

void HttpServerConnection::start() {
  // Tracked before any operation is pending, so that the server's shutdown
  // finds every connection that could still hold one.
  m_server->track(this);
  net::dispatch(m_stream.get_executor(),
                beast::bind_front_handler(&HttpServerConnection::awaitRequest, shared_from_this()));
}

void HttpServerConnection::closeNow() {
  beast::error_code ignored;
  m_stream.socket().close(ignored);
}

void HttpServerConnection::evict() {
  if (m_awaitingRequest) {
    close();
  } else {
    m_server->evictionDeclined(this);
  }
}

void HttpServerConnection::awaitRequest() {
  // A fresh parser per request: Beast's parser reads one message only.
  m_parser.emplace();
  m_parser->header_limit(m_server->settings().maxHeaderBytes);
  m_parser->body_limit(m_server->settings().maxBodyBytes);
  m_handler = nullptr;

  if (m_buffer.size() > 0) {  // the next request arrived with the last one
    m_stream.expires_after(m_server->settings().requestTimeout);
    parseBuffered();
    return;
  }
  m_awaitingRequest = true;
  m_server->park(this);
  m_stream.expires_after(m_server->settings().idleTimeout);
  m_stream.async_read_some(
      m_buffer.prepare(kFirstReadBytes),
      beast::bind_front_handler(&HttpServerConnection::onFirstBytes, shared_from_this()));
}

void HttpServerConnection::onFirstBytes(const boost::system::error_code& ec, std::size_t bytes) {
  m_awaitingRequest = false;
  m_server->unpark(this);
  // Evicted while these bytes were on their way to this handler: the request
  // is dropped unread, as if the idle time-out had come first.
  if (ec || !m_stream.socket().is_open()) {
    close();
    return;
  }
  m_buffer.commit(bytes);
  m_stream.expires_after(m_server->settings().requestTimeout);
  parseBuffered();
}

// Small requests arrive whole in one segment: parsing what is buffered here
// answers them without another trip through the I/O queue, and the socket is
// read again only for what is missing.
void HttpServerConnection::parseBuffered() {
  beast::error_code ec;
  while (!m_parser->is_done() && m_buffer.size() > 0) {
    const std::size_t used = m_parser->put(m_buffer.data(), ec);
    m_buffer.consume(used);
    if (ec == http::error::need_more) break;
    // Malformed, or above a limit (a Content-Length above the body limit
    // included): close without reading on.
    if (ec) {
      close();
      return;
    }
    if (m_parser->is_header_done() && m_handler == nullptr && !acceptHeader()) return;
    if (used == 0) break;
  }
  if (m_parser->is_done()) {
    deliver();
  } else if (!m_parser->is_header_done()) {
    http::async_read_header(m_stream, m_buffer, *m_parser,
                            beast::bind_front_handler(&HttpServerConnection::onHeader, shared_from_this()));
  } else {
    http::async_read(m_stream, m_buffer, *m_parser,
                     beast::bind_front_handler(&HttpServerConnection::onBody, shared_from_this()));
  }
}

void HttpServerConnection::onHeader(const boost::system::error_code& ec, std::size_t) {
  // Malformed, too large, too slow or gone: close without reading on.
  if (ec) {
    close();
    return;
  }
  if (acceptHeader()) parseBuffered();
}

bool HttpServerConnection::acceptHeader() {
  const auto& request = m_parser->get();
  if (request.method() == http::verb::post) m_handler = m_server->findRoute(std::string(request.target()));
  if (m_handler == nullptr) {
    close();
    return false;
  }
  m_keepAlive = decideKeepAlive(request);
  return true;
}

void HttpServerConnection::onBody(const boost::system::error_code& ec, std::size_t) {
  if (ec) {
    close();
    return;
  }
  deliver();
}

void HttpServerConnection::deliver() {
  // Closed by the server's shutdown while this completion was queued.
  if (!m_stream.socket().is_open()) return;
  m_stream.expires_never();
  const std::string body = m_parser->release().body();
  const auto exchange = std::make_shared<HttpExchange>(shared_from_this());
  try {
    (*m_handler)(exchange, body, m_keepAlive);
  } catch (const std::exception& e) {
    LOG_ERROR_GBK("", "HTTP request handler threw: %s", e.what());
  } catch (...) {
    LOG_ERROR_GBK("", "HTTP request handler threw");
  }
}

void HttpServerConnection::answer(HttpAnswer answer) {
  // A handler that answers at once runs on this connection's strand already.
  const auto* strand = m_stream.get_executor().target<net::strand<net::io_context::executor_type>>();
  if (strand != nullptr && strand->running_in_this_thread()) {
    write(std::move(answer));
    return;
  }
  auto self = shared_from_this();
  m_server->postWhileServing(m_stream.get_executor(), [self, answer = std::move(answer)]() mutable {
    self->write(std::move(answer));
  });
}

void HttpServerConnection::write(HttpAnswer answer) {
  if (answer.kind == HttpAnswer::Kind::Drop || !m_stream.socket().is_open()) {
    close();
    return;
  }
  const bool reply = answer.kind == HttpAnswer::Kind::Reply;
  m_keepAfterWrite = reply && answer.keepAlive;

  // Beast writes the fields it is given and nothing else.
  Response& response = m_response.emplace();
  response.version(11);
  response.result(http::status::ok);
  response.set(http::field::content_type, kContentType);
  if (reply) response.set(http::field::content_length, std::to_string(answer.body.size()));
  if (m_keepAfterWrite) response.set(http::field::connection, "keep-alive");
  response.body() = std::move(answer.body);
  m_serializer.emplace(response);
  writeSome();
}

// The time limit covers one step, not the whole answer: a list of tens of
// megabytes takes a client reading a few megabytes a second far longer than
// the limit, and is still written to the end; a client that reads nothing
// for the limit is closed.
void HttpServerConnection::writeSome() {
  m_stream.expires_after(m_server->settings().requestTimeout);
  http::async_write_some(m_stream, *m_serializer,
                         beast::bind_front_handler(&HttpServerConnection::onWritten, shared_from_this()));
}

void HttpServerConnection::onWritten(const boost::system::error_code& ec, std::size_t) {
  if (ec) {
    close();
    return;
  }
  if (!m_serializer->is_done()) {
    writeSome();
    return;
  }
  m_serializer.reset();
  m_response.reset();
  if (!m_keepAfterWrite) {
    close();
    return;
  }
  awaitRequest();
}

void HttpServerConnection::close() {
  beast::error_code ignored;
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  m_stream.close();
}

}  // namespace Veko::Gateway
