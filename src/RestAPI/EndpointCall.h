#pragma once
// One request of a trading endpoint, from the arrival of its body to its
// answer: the exchange to answer, whether the connection stays open, and
// how the metrics count it. Answered once; later answers are ignored, and a
// call that ends unanswered counts as dropped.
//
// Every answer has HTTP status 200; the outcome is in "error_id" and
// "error_msg".

#include "RestAPI/ApiErrors.h"
#include "RestAPI/GatewayMetrics.h"
#include "RestAPI/HttpExchange.h"
#include "RestAPI/JsonDoc.h"
#include "common/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace Veko::Gateway {

using ExchangePtr = std::shared_ptr<HttpExchange>;

// What a call counts with: the metrics and the clock that times it.
struct CallMeter {
  GatewayMetrics& metrics;
  const Veko::Base::Common::Clock& clock;
};

class EndpointCall {
 public:
  EndpointCall(ExchangePtr exchange, bool keepAlive, EndpointId endpoint, const CallMeter& meter);
  EndpointCall(EndpointCall&& other) noexcept;
  EndpointCall& operator=(EndpointCall&&) = delete;
  EndpointCall(const EndpointCall&) = delete;
  EndpointCall& operator=(const EndpointCall&) = delete;
  ~EndpointCall();

  void answer(std::string body, RequestResult result);
  // "error_id" and "error_msg" of a refusal of the gateway's own.
  void answerError(const ApiError& error);
  // The bare form for bad JSON on the query endpoints: no Content-Length,
  // and the connection closed after it.
  void answerBare(std::string body, RequestResult result);

  // Where a timer that answers this call runs best: its connection.
  boost::asio::any_io_executor executor() const { return m_exchange->executor(); }

 private:
  void count(RequestResult result);

  ExchangePtr m_exchange;
  bool m_keepAlive;
  EndpointId m_endpoint;
  const CallMeter* m_meter;
  std::chrono::steady_clock::time_point m_received;
  bool m_answered = false;
};

// How an endpoint answers a body that is not JSON: the order endpoints as
// any answer, the query endpoints in the bare form.
enum class BadJsonAnswer { kNormal, kClose };

// Reads `body` into `request`. When the body is not JSON, or the gateway is
// not ready, answers the call itself and returns false.
bool openRequest(EndpointCall& call, const std::string& body, BadJsonAnswer badJson, bool ready, JsonDoc& request);

// The result the metrics count for a refusal of the gateway's own.
RequestResult resultOf(const ApiError& error);

}  // namespace Veko::Gateway
