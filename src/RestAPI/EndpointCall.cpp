/*
 * Carries one trading request to its single answer. Each answer path first claims the call through
 * m_answered, then counts the result in the metrics with the time since construction, then replies
 * on the exchange, either keeping the connection open or closing it. openRequest parses the body
 * and checks readiness before a handler runs, and answers the call itself on either refusal. A
 * moved-from call is marked answered, so only the call that ends up holding the exchange can count
 * it as dropped.
 */
#include "RestAPI/EndpointCall.h"

#include <utility>

namespace Veko::Gateway {

namespace {

JsonDoc errorAnswer(const ApiError& error) {
  JsonDoc answer;
  answer.putInt("error_id", error.id);
  answer.putString("error_msg", error.message);
  return answer;
}

}  // namespace

RequestResult resultOf(const ApiError& error) {
  // Only the not-ready and timeout refusals have results of their own, matched by id; every other
  // gateway error counts as invalid.
  if (error.id == kNotReady.id) return RequestResult::kNotReady;
  if (error.id == kReqTimeout.id) return RequestResult::kTimeout;
  return RequestResult::kInvalid;
}

EndpointCall::EndpointCall(ExchangePtr exchange, bool keepAlive, EndpointId endpoint, const CallMeter& meter)
    : m_exchange(std::move(exchange)),
      m_keepAlive(keepAlive),
      m_endpoint(endpoint),
      m_meter(&meter),
      m_received(meter.clock.steadyNow()) {}

EndpointCall::EndpointCall(EndpointCall&& other) noexcept
    : m_exchange(std::move(other.m_exchange)),
      m_keepAlive(other.m_keepAlive),
      m_endpoint(other.m_endpoint),
      m_meter(other.m_meter),
      m_received(other.m_received),
      m_answered(std::exchange(other.m_answered, true)) {}

EndpointCall::~EndpointCall() {
  // The exchange closes the connection when it goes unanswered.
  if (!m_answered) count(RequestResult::kDropped);
}

void EndpointCall::count(RequestResult result) {
  m_meter->metrics.countRequest(m_endpoint, result, m_meter->clock.steadyNow() - m_received);
}

void EndpointCall::answer(std::string body, RequestResult result) {
  // std::exchange sets the flag and returns its old value, so a second answer of either form
  // returns here without counting or replying.
  if (std::exchange(m_answered, true)) return;
  count(result);
  m_exchange->reply(std::move(body), m_keepAlive);
}

void EndpointCall::answerError(const ApiError& error) {
  answer(errorAnswer(error).toString(), resultOf(error));
}

void EndpointCall::answerBare(std::string body, RequestResult result) {
  if (std::exchange(m_answered, true)) return;
  count(result);
  m_exchange->replyAndClose(std::move(body));
}

bool openRequest(EndpointCall& call, const std::string& body, BadJsonAnswer badJson, bool ready, JsonDoc& request) {
  if (!request.parse(body)) {
    if (badJson == BadJsonAnswer::kClose) {
      call.answerBare(errorAnswer(kInvalidJson).toString(), RequestResult::kInvalid);
    } else {
      call.answerError(kInvalidJson);
    }
    return false;
  }
  if (!ready) {
    call.answerError(kNotReady);
    return false;
  }
  return true;
}

}  // namespace Veko::Gateway
