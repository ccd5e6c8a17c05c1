/*
 * Builds answers and makes sure each request gets exactly one. respond and the destructor race on
 * one atomic exchange, and whichever sets it first sends its answer to the connection. Because the
 * responder holds the connection, the connection stays alive until that answer is given.
 */
#include "RestAPI/OperatorResponder.h"

#include "RestAPI/OperatorConnection.h"

namespace Veko::Gateway {

OperatorAnswer OperatorAnswer::json(unsigned status, std::string body) {
  OperatorAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

OperatorAnswer OperatorAnswer::problem(const Problem& problem) {
  OperatorAnswer answer;
  answer.status = problem.status();
  answer.contentType = std::string(kProblemContentType);
  answer.body = problem.json();
  return answer;
}

OperatorResponder::OperatorResponder(std::shared_ptr<OperatorConnection> connection)
    : m_connection(std::move(connection)) {}

OperatorResponder::~OperatorResponder() {
  if (!m_answered.exchange(true)) {
    m_connection->answer(OperatorAnswer::problem(Problem(500, "The request was not answered.")));
  }
}

void OperatorResponder::respond(OperatorAnswer answer) {
  if (m_answered.exchange(true)) return;
  m_connection->answer(std::move(answer));
}

}  // namespace Veko::Gateway
