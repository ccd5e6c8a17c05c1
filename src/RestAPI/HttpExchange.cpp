#include "RestAPI/HttpExchange.h"

#include "RestAPI/HttpServerConnection.h"

namespace Veko::Gateway {

HttpExchange::HttpExchange(std::shared_ptr<HttpServerConnection> connection)
    : m_connection(std::move(connection)) {}

HttpExchange::~HttpExchange() {
  drop();
}

void HttpExchange::reply(const std::string& body, bool keepAlive) {
  send(HttpAnswer{HttpAnswer::Kind::Reply, body, keepAlive});
}

void HttpExchange::replyAndClose(const std::string& body) {
  send(HttpAnswer{HttpAnswer::Kind::ReplyAndClose, body, false});
}

void HttpExchange::drop() {
  send(HttpAnswer{HttpAnswer::Kind::Drop, std::string(), false});
}

void HttpExchange::send(HttpAnswer answer) {
  if (m_answered.exchange(true)) return;
  m_connection->answer(std::move(answer));
}

}  // namespace Veko::Gateway
