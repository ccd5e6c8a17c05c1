#pragma once
// The steps every endpoint shares: the body read as JSON, the readiness
// gate, and the answer written. Every answer has HTTP status 200; the
// outcome is in "error_id" and "error_msg".

#include "RestAPI/ApiErrors.h"
#include "RestAPI/HttpExchange.h"
#include "RestAPI/JsonDoc.h"

#include <memory>
#include <string>

namespace Veko::Gateway {

using ExchangePtr = std::shared_ptr<HttpExchange>;

// How an endpoint answers a body that is not JSON: the order endpoints as
// any answer, the query endpoints in the bare form (no Content-Length) and
// with the connection closed.
enum class BadJsonAnswer { kNormal, kClose };

// Reads `body` into `request`. When the body is not JSON, or the gateway is
// not ready, answers the request itself and returns false.
bool openRequest(const ExchangePtr& exchange, const std::string& body, bool keepAlive, BadJsonAnswer badJson,
                 bool ready, JsonDoc& request);

void answerJson(const ExchangePtr& exchange, const JsonDoc& answer, bool keepAlive);
void answerError(const ExchangePtr& exchange, const ApiError& error, bool keepAlive);

}  // namespace Veko::Gateway
