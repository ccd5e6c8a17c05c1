/*
 * Passes one answer for a request on to its connection; whichever of reply, replyAndClose, drop or
 * destruction comes first wins.
 */
#include "RestAPI/HttpExchange.h"

#include "RestAPI/HttpServerConnection.h"

#include <utility>

namespace Veko::Gateway {

HttpExchange::HttpExchange(std::shared_ptr<HttpServerConnection> connection)
    : m_connection(std::move(connection)) {}

HttpExchange::~HttpExchange() {
  // Closes the connection if nothing answered; after an answer this is a no-op.
  drop();
}

void HttpExchange::reply(std::string body, bool keepAlive) {
  send(HttpAnswer{HttpAnswer::Kind::Reply, std::move(body), keepAlive});
}

void HttpExchange::replyAndClose(std::string body) {
  send(HttpAnswer{HttpAnswer::Kind::ReplyAndClose, std::move(body), false});
}

void HttpExchange::drop() {
  send(HttpAnswer{HttpAnswer::Kind::Drop, std::string(), false});
}

boost::asio::any_io_executor HttpExchange::executor() const {
  return m_connection->executor();
}

void HttpExchange::send(HttpAnswer answer) {
  // Because exchange returns the old value, only the first of concurrent callers passes.
  if (m_answered.exchange(true)) return;
  m_connection->answer(std::move(answer));
}

}  // namespace Veko::Gateway
