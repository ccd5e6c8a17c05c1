// "/order/insert", "/order/modify" and "/order/cancel": validate, build the
// trading record, send it and leave the answer to the trading callback or to
// the time limit.

#include "RestAPI/ApiErrors.h"
#include "RestAPI/OrderRequests.h"
#include "RestAPI/RestService.h"

#include <chrono>

namespace Veko::Gateway {

void RestService::orderInsert(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Normal, request, answer)) return;

  OrderInsertField record;
  if (const auto error = buildOrderInsert(request, m_UserID, m_AccountID, record)) {
    writeError(exchange, *error, keepAlive);
    return;
  }
  sendOrderRequest(exchange, keepAlive, [&record](Veko::TradeApi& api, int requestId) {
    return api.reqOrderInsert(requestId, &record);
  });
}

void RestService::orderModify(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Normal, request, answer)) return;

  OrderUpdateField record;
  if (const auto error = buildOrderUpdate(request, m_UserID, m_AccountID, record)) {
    writeError(exchange, *error, keepAlive);
    return;
  }
  sendOrderRequest(exchange, keepAlive, [&record](Veko::TradeApi& api, int requestId) {
    return api.reqOrderUpdate(requestId, &record);
  });
}

void RestService::orderCancel(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Normal, request, answer)) return;

  const std::string orderId = request.getString("order_id");
  OrderCancelField record;
  {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    const auto it = m_Orders.find(orderId);
    if (it == m_Orders.end()) {
      writeError(exchange, kUnknownOrder, keepAlive);
      return;
    }
    if (!cancellableStatus(it->second.Status)) {
      writeError(exchange, kCannotCancel, keepAlive);
      return;
    }
    buildOrderCancel(it->second, m_UserID, m_AccountID, record);
  }
  sendOrderRequest(exchange, keepAlive, [&record](Veko::TradeApi& api, int requestId) {
    return api.reqOrderCancel(requestId, &record);
  });
}

void RestService::sendOrderRequest(const ExchangePtr& exchange, bool keepAlive, const TradeCall& call) {
  const int requestId = nextRequestId();
  auto entry = std::make_shared<PendingAnswer>(exchange, keepAlive);
  {
    // Registered before the request leaves, since its answer may come back
    // before the send returns.
    std::lock_guard<std::mutex> lock(m_OrderReqsMutex);
    m_AsyncReqsForOrder[requestId] = entry;
    entry->startTimer(std::chrono::milliseconds(m_Timeout.load()),
                      [weak = weak_from_this(), requestId, raw = entry.get()] {
                        if (const auto self = weak.lock()) self->onOrderTimeout(requestId, raw);
                      });
  }

  const int sent = withTradeApi([&](Veko::TradeApi& api) { return call(api, requestId); });
  if (sent == 0) return;

  std::shared_ptr<PendingAnswer> refused;
  {
    std::lock_guard<std::mutex> lock(m_OrderReqsMutex);
    refused = takePending(m_AsyncReqsForOrder, requestId, entry.get());
  }
  // Not sent: the client is between connections or stopping, which is the
  // not-ready state as far as the caller is concerned.
  if (refused) writeError(refused->exchange, kNotReady, refused->keepAlive);
}

}  // namespace Veko::Gateway
