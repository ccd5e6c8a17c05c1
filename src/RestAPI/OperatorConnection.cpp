/*
 * Serves one connection of the operator listener. awaitRequest reads each request with a fresh
 * Beast parser, and dispatch checks the target, origin, host, route and token, in that order. The
 * request then goes to the route's handler together with an OperatorResponder; for a route without
 * a handler, the socket is handed to a WebSocket or SSE subscriber instead. Every pending
 * operation holds a shared_ptr to the connection, which the server tracks from start until the
 * destructor forgets it. After write, the connection either waits for the next request or drains
 * and closes.
 */
#include "RestAPI/OperatorConnection.h"

#include "RestAPI/OperatorRequest.h"
#include "RestAPI/RequestTarget.h"
#include "RestAPI/SameOrigin.h"
#include "RestAPI/SseSubscriber.h"
#include "RestAPI/WebSocketSubscriber.h"
#include "common/Log.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <charconv>

namespace Veko::Gateway {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

constexpr std::size_t kFirstReadBytes = 4096;
// How long a refused request's remaining bytes are read and dropped before
// the close, so that the close does not reset the connection (and with it
// the answer) while the client is still sending.
constexpr std::chrono::seconds kLinger{2};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

// Any Beast HTTP error counts as a malformed request, except the two that mean the peer closed the
// stream before or during a message.
bool isParseError(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

// A decimal event number; nothing when the text is not one.
std::optional<std::uint64_t> eventNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars for an unsigned type rejects signs and leading spaces and fails on values beyond 64
  // bits; any trailing byte also refuses the text.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

OperatorConnection::OperatorConnection(std::shared_ptr<OperatorServer> server, net::ip::tcp::socket socket)
    : m_server(std::move(server)), m_stream(std::move(socket)) {}

OperatorConnection::~OperatorConnection() {
  m_server->forget(this);
}

void OperatorConnection::start() {
  // Tracked before any operation is pending, so that the server's shutdown
  // finds every connection that could still hold one.
  if (!m_server->track(shared_from_this())) return;
  net::dispatch(m_stream.get_executor(),
                beast::bind_front_handler(&OperatorConnection::awaitRequest, shared_from_this()));
}

void OperatorConnection::closeNow() {
  boost::system::error_code ignored;
  // Closing without a shutdown makes pending operations complete with an error; onRequest then
  // sees the closed socket and returns.
  m_stream.socket().close(ignored);
}

void OperatorConnection::awaitRequest() {
  // A fresh parser per request: Beast's parser reads one message only.
  m_parser.emplace();
  m_parser->header_limit(m_server->settings().maxHeaderBytes);
  m_parser->body_limit(m_server->settings().maxBodyBytes);
  if (m_buffer.size() > 0) {  // the next request came with the last one
    readRequest();
    return;
  }
  // The idle timeout applies only until the first bytes of a request arrive; readRequest then
  // switches to the request timeout.
  m_stream.expires_after(m_server->settings().idleTimeout);
  m_stream.async_read_some(m_buffer.prepare(kFirstReadBytes),
                           beast::bind_front_handler(&OperatorConnection::onFirstBytes, shared_from_this()));
}

void OperatorConnection::onFirstBytes(const boost::system::error_code& ec, std::size_t bytes) {
  if (ec) {
    close();
    return;
  }
  m_buffer.commit(bytes);
  readRequest();
}

void OperatorConnection::readRequest() {
  m_stream.expires_after(m_server->settings().requestTimeout);
  http::async_read(m_stream, m_buffer, *m_parser,
                   [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                     self->onRequest(ec);
                   });
}

void OperatorConnection::onRequest(const boost::system::error_code& ec) {
  if (!m_stream.socket().is_open()) return;  // closed by the server's shutdown
  // Limit errors and parse errors get an answer followed by a lingering close. Other errors, such
  // as a timeout or the peer leaving, close without an answer.
  if (ec == http::error::body_limit) {
    refuse(Problem(413, "The body is larger than " + std::to_string(m_server->settings().maxBodyBytes) +
                            " bytes."));
  } else if (ec == http::error::header_limit) {
    refuse(Problem(431, "The header is larger than " + std::to_string(m_server->settings().maxHeaderBytes) +
                            " bytes."));
  } else if (isParseError(ec)) {
    refuse(Problem(400, "The request is not well-formed HTTP/1.1."));
  } else if (ec) {
    close();  // gone, or too slow
  } else {
    dispatch();
  }
}

void OperatorConnection::dispatch() {
  const auto& request = m_parser->get();
  // Saved before the parser is released, for the answer's version and keep-alive.
  m_version = request.version();
  m_keepAlive = request.keep_alive();

  RequestTarget target;
  if (!parseRequestTarget(view(request.target()), target)) {
    write(OperatorAnswer::problem(Problem(400, "The request target is not a path with a well-formed query.")),
          m_keepAlive);
    return;
  }
  const std::string_view host = view(request[http::field::host]);
  const std::string_view origin = view(request[http::field::origin]);
  const AccessToken& token = m_server->accessToken();
  // A page of another origin is refused before any route or token is looked at; a request without
  // an Origin header passes this check.
  if (!origin.empty() && !originMatchesHost(origin, host)) {
    write(OperatorAnswer::problem(Problem(403, "Requests from pages of another origin are refused.")), m_keepAlive);
    return;
  }
  // With no token configured, a Host that isAddressHost rejects is refused; a request without a
  // Host header passes.
  if (!token.required() && !host.empty() && !isAddressHost(host)) {
    write(OperatorAnswer::problem(Problem(
              403, "Without a token the listener answers requests addressed to an IP address or localhost only.")),
          m_keepAlive);
    return;
  }

  const OperatorRoutes::Match match = m_server->routes().find(view(request.method_string()), target.segments);
  if (!match.pathKnown) {
    write(OperatorAnswer::problem(Problem(404, "Nothing is served at " + target.path + ".")), m_keepAlive);
    return;
  }
  // The path exists but not for this method, so the answer is 405 with the route's allowed methods
  // in Allow.
  if (match.route == nullptr) {
    OperatorAnswer answer = OperatorAnswer::problem(
        Problem(405, std::string(view(request.method_string())) + " is not served at " + target.path + "."));
    answer.headers.emplace_back("Allow", match.allow);
    write(std::move(answer), m_keepAlive);
    return;
  }
  if (match.route->access == RouteAccess::Protected) {
    // Both the Authorization header and the token query parameter are handed to check.
    const AccessToken::Verdict verdict =
        token.check(view(request[http::field::authorization]), target.queryValue("token"));
    if (verdict != AccessToken::Verdict::Admitted) {
      const bool missing = verdict == AccessToken::Verdict::Missing;
      OperatorAnswer answer = OperatorAnswer::problem(
          Problem(401, missing ? "A token is required: Authorization: Bearer <token>, or ?token=<token>."
                               : "The token is not the listener's."));
      // The challenge tells a missing token from a wrong one; the wrong one carries
      // error=invalid_token.
      answer.headers.emplace_back("WWW-Authenticate",
                                  missing ? "Bearer realm=\"operator\""
                                          : "Bearer realm=\"operator\", error=\"invalid_token\"");
      write(std::move(answer), m_keepAlive);
      return;
    }
  }
  // A route without a handler is the event stream.
  if (!match.route->handler) {
    startEventStream(target);
    return;
  }

  // No timeout runs while the handler works: it may answer later through the responder, which
  // keeps the connection alive.
  m_stream.expires_never();
  // release moves the message out of the parser; the next awaitRequest builds a new parser.
  const OperatorRequest operatorRequest(m_parser->release(), std::move(target), match.parameters);
  const auto responder = std::make_shared<OperatorResponder>(shared_from_this());
  try {
    // Exceptions are logged and stop here instead of leaving the completion handler.
    match.route->handler(operatorRequest, responder);
  } catch (const std::exception& e) {
    LOG_ERROR("", "operator handler of %s threw: %s", operatorRequest.path().c_str(), e.what());
  } catch (...) {
    LOG_ERROR("", "operator handler of %s threw", operatorRequest.path().c_str());
  }
}

void OperatorConnection::startEventStream(const RequestTarget& target) {
  auto& request = m_parser->get();
  std::optional<std::uint64_t> since;
  if (const auto text = target.queryValue("since")) {
    since = eventNumber(*text);
    // A since that is present but not a decimal number is refused; an absent since stays empty.
    if (!since) {
      write(OperatorAnswer::problem(Problem(400, "since must be an event number.")), m_keepAlive);
      return;
    }
  }
  const bool upgrade = beast::websocket::is_upgrade(request);
  // An EventSource that reconnects names the last event it received, and
  // that wins over the since of the URL it was created with.
  if (!upgrade) {
    // An unreadable Last-Event-ID is ignored, and the URL's since stays.
    if (const auto last = eventNumber(view(request["Last-Event-ID"]))) since = last;
  }
  // The socket leaves this object for the subscriber, so no timer of this stream may fire on it.
  m_stream.expires_never();
  if (upgrade) {
    std::make_shared<WebSocketSubscriber>(m_server, m_stream.release_socket(), since)->start(m_parser->release());
  } else {
    std::make_shared<SseSubscriber>(m_server, m_stream.release_socket(), since)->start();
  }
}

void OperatorConnection::refuse(const Problem& problem) {
  // After a limit or parse error, the rest of the byte stream cannot be split into requests, so
  // the connection ends after the answer.
  m_keepAlive = false;
  write(OperatorAnswer::problem(problem), false);
}

void OperatorConnection::answer(OperatorAnswer answer) {
  // A handler that answers at once runs on this connection's strand already.
  const auto* strand = m_stream.get_executor().target<net::strand<net::io_context::executor_type>>();
  if (strand != nullptr && strand->running_in_this_thread()) {
    write(std::move(answer), m_keepAlive);
    return;
  }
  // From any other thread, the write is posted onto the connection's executor, so m_response and
  // the stream are touched only there.
  m_server->postWhileServing(m_stream.get_executor(),
                             [self = shared_from_this(), answer = std::move(answer)]() mutable {
                               self->write(std::move(answer), self->m_keepAlive);
                             });
}

void OperatorConnection::write(OperatorAnswer answer, bool keepAlive) {
  if (!m_stream.socket().is_open()) return;
  // Reset so that no header of an earlier answer survives; set replaces any header of the same
  // name.
  m_response = {};
  m_response.version(m_version);
  m_response.result(answer.status);
  m_response.set(http::field::content_type, answer.contentType);
  m_response.set("X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : answer.headers) m_response.set(name, value);
  m_response.body() = std::move(answer.body);
  m_response.keep_alive(keepAlive);
  m_response.prepare_payload();
  m_stream.expires_after(m_server->settings().requestTimeout);
  http::async_write(m_stream, m_response,
                    [self = shared_from_this(), keepAlive](const boost::system::error_code& ec, std::size_t) {
                      self->onWritten(keepAlive, ec);
                    });
}

void OperatorConnection::onWritten(bool keepAlive, const boost::system::error_code& ec) {
  if (ec) {
    close();
    return;
  }
  if (!keepAlive) {
    lingerAndClose();
    return;
  }
  awaitRequest();
}

void OperatorConnection::lingerAndClose() {
  boost::system::error_code ignored;
  // Shuts down only the sending side: the client receives the whole answer and the end of the
  // stream, while this side still reads what it sends.
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  m_stream.expires_after(kLinger);
  // Bytes already read ahead, pipelined requests included, are dropped without an answer.
  m_buffer.clear();
  drainLinger();
}

void OperatorConnection::drainLinger() {
  m_stream.async_read_some(m_buffer.prepare(kFirstReadBytes),
                           [self = shared_from_this()](const boost::system::error_code& ec, std::size_t bytes) {
                             self->m_lingered += bytes;
                             // Stops on any error, the two-second timeout included, or after more
                             // than 4 MiB. A client still uploading a 10 MiB body is cut off after
                             // about 4 MiB.
                             if (ec || self->m_lingered > kLingerBytes) {
                               self->close();
                               return;
                             }
                             self->drainLinger();
                           });
}

void OperatorConnection::close() {
  boost::system::error_code ignored;
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  m_stream.close();
}

}  // namespace Veko::Gateway
