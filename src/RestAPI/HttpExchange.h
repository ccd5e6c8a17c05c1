#pragma once
// One HTTP request waiting for its answer. The request handler receives it
// and answers through it once, from any thread and at any time; later calls
// are ignored. An exchange released without an answer closes the connection.
//
// Every answer has status 200 and "Content-Type: application/json;charset=utf-8".

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace Veko::Gateway {

class HttpServerConnection;

struct HttpAnswer {
  enum class Kind {
    Reply,          // Content-Length, and Connection: keep-alive when kept
    ReplyAndClose,  // Content-Type only, then close
    Drop,           // no answer, close
  };
  Kind kind = Kind::Drop;
  std::string body;
  bool keepAlive = false;
};

class HttpExchange {
 public:
  explicit HttpExchange(std::shared_ptr<HttpServerConnection> connection);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // keepAlive: the connection stays open for the next request, and the answer
  // says so; otherwise it is closed once the answer is written.
  void reply(std::string body, bool keepAlive);
  // The bare form: no Content-Length, no Connection; the client reads to the
  // close.
  void replyAndClose(std::string body);
  void drop();

  // The executor of the connection the answer goes to. A timer that answers
  // the exchange runs best there: its expiry and its cancellation then wake
  // the thread that writes the answer anyway, and no other.
  boost::asio::any_io_executor executor() const;

 private:
  void send(HttpAnswer answer);

  std::shared_ptr<HttpServerConnection> m_connection;
  std::atomic<bool> m_answered{false};
};

}  // namespace Veko::Gateway
