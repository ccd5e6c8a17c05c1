/*
 * The request steps shared by endpoints, working on the exchange directly. openRequest parses the
 * body and checks readiness, answering any refusal itself; answerError wraps a gateway error as
 * error_id/error_msg JSON sent through answerJson. Nothing here counts metrics or guards against a
 * second answer.
 */
#include "RestAPI/EndpointPipeline.h"

namespace Veko::Gateway {

namespace {

JsonDoc errorAnswer(const ApiError& error) {
  JsonDoc answer;
  answer.putInt("error_id", error.id);
  answer.putString("error_msg", error.message);
  return answer;
}

}  // namespace

bool openRequest(const ExchangePtr& exchange, const std::string& body, bool keepAlive, BadJsonAnswer badJson,
                 bool ready, JsonDoc& request) {
  if (!request.parse(body)) {
    if (badJson == BadJsonAnswer::kClose) {
      // The bare form ignores keepAlive.
      exchange->replyAndClose(errorAnswer(kInvalidJson).toString());
    } else {
      answerError(exchange, kInvalidJson, keepAlive);
    }
    return false;
  }
  if (!ready) {
    answerError(exchange, kNotReady, keepAlive);
    return false;
  }
  return true;
}

void answerJson(const ExchangePtr& exchange, const JsonDoc& answer, bool keepAlive) {
  exchange->reply(answer.toString(), keepAlive);
}

void answerError(const ExchangePtr& exchange, const ApiError& error, bool keepAlive) {
  answerJson(exchange, errorAnswer(error), keepAlive);
}

}  // namespace Veko::Gateway
