#pragma once
// How a handler of the operator listener answers: once, from any thread, at
// once or later (the order API answers when the front does). A responder
// released without an answer answers 500, so that no client waits forever
// on a handler that forgot it.

#include "RestAPI/Problem.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veko::Gateway {

class OperatorConnection;

struct OperatorAnswer {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::string body;
  // More header fields (Cache-Control, Content-Security-Policy, Allow...).
  // Content-Type, Content-Length and Connection are the listener's.
  std::vector<std::pair<std::string, std::string>> headers;

  static OperatorAnswer json(unsigned status, std::string body);
  static OperatorAnswer problem(const Problem& problem);
};

class OperatorResponder {
 public:
  explicit OperatorResponder(std::shared_ptr<OperatorConnection> connection);
  ~OperatorResponder();
  OperatorResponder(const OperatorResponder&) = delete;
  OperatorResponder& operator=(const OperatorResponder&) = delete;

  // The first call answers; later ones are ignored.
  void respond(OperatorAnswer answer);

 private:
  std::shared_ptr<OperatorConnection> m_connection;
  std::atomic<bool> m_answered{false};
};

}  // namespace Veko::Gateway
