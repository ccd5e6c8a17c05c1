#include "RestAPI/OrderEndpoints.h"

#include "RestAPI/OrderRequests.h"
#include "RestAPI/SessionRecords.h"
#include "TradeApi/protocol/FieldText.h"
#include "common/Log.h"

namespace Veko::Gateway {

namespace {

OrderOutcome outcomeOf(int requestId, const RspInfoField& info, const std::string& orderId) {
  OrderOutcome outcome;
  outcome.requestId = requestId;
  outcome.errorId = info.ErrorID;
  if (info.ErrorID != 0) {
    outcome.errorMsg = fieldText(info.ErrorMsg);
  } else {
    outcome.orderId = orderId;
  }
  return outcome;
}

}  // namespace

OrderEndpoints::OrderEndpoints(const TradingSession& session, TradingClient& client, TradingCache& cache,
                               RequestIds& requestIds, const CallMeter& meter, std::chrono::milliseconds answerTimeout)
    : m_session(session),
      m_client(client),
      m_cache(cache),
      m_requestIds(requestIds),
      m_meter(meter),
      m_answerTimeout(answerTimeout),
      m_pending(PendingTable<PendingOrder>::create()) {}

void OrderEndpoints::insert(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kNormal, m_session.isReady(), request)) return;

  OrderInsertField record;
  if (const auto error = buildOrderInsert(request, m_session.userId(), m_session.accountId(), record)) {
    call.answerError(*error);
    return;
  }
  send(std::move(call), FrontRequest::kInsert,
       [&record](Veko::TradeApi& api, int requestId) { return api.reqOrderInsert(requestId, &record); });
}

void OrderEndpoints::modify(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kNormal, m_session.isReady(), request)) return;

  OrderUpdateField record;
  if (const auto error = buildOrderUpdate(request, m_session.userId(), m_session.accountId(), record)) {
    call.answerError(*error);
    return;
  }
  send(std::move(call), FrontRequest::kModify,
       [&record](Veko::TradeApi& api, int requestId) { return api.reqOrderUpdate(requestId, &record); });
}

void OrderEndpoints::cancel(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kNormal, m_session.isReady(), request)) return;

  const std::optional<OrderField> order = m_cache.findOrder(request.getString("order_id"));
  if (!order) {
    call.answerError(kUnknownOrder);
    return;
  }
  if (!cancellableStatus(order->Status)) {
    call.answerError(kCannotCancel);
    return;
  }
  OrderCancelField record;
  buildOrderCancel(*order, m_session.userId(), m_session.accountId(), record);
  send(std::move(call), FrontRequest::kCancel,
       [&record](Veko::TradeApi& api, int requestId) { return api.reqOrderCancel(requestId, &record); });
}

void OrderEndpoints::send(EndpointCall call, FrontRequest kind, const TradeCall& trade) {
  const int requestId = m_requestIds.next();
  auto entry = std::make_shared<PendingOrder>(std::move(call), kind);
  const PendingOrder* const raw = entry.get();
  entry->sent = m_meter.clock.steadyNow();
  m_pending->add(requestId, std::move(entry), m_answerTimeout,
                 [](const std::shared_ptr<PendingOrder>& expired) { expired->call.answerError(kReqTimeout); });

  const int sent = m_client.call([&](Veko::TradeApi& api) { return trade(api, requestId); });
  if (sent == Veko::kOk) return;
  // Not sent: the client is between connections or stopping, which is the
  // not-ready state as far as the caller is concerned.
  if (const auto refused = m_pending->take(requestId, raw)) refused->call.answerError(kNotReady);
}

bool OrderEndpoints::complete(const OrderOutcome& outcome) {
  const auto entry = m_pending->take(outcome.requestId);
  if (!entry) return false;
  m_meter.metrics.observeFront(entry->kind, m_meter.clock.steadyNow() - entry->sent);
  JsonDoc answer;
  answer.putInt("error_id", outcome.errorId);
  answer.putString("error_msg", outcome.errorMsg);
  answer.putString("order_id", outcome.orderId);
  entry->call.answer(answer.toString(), outcome.errorId == 0 ? RequestResult::kOk : RequestResult::kRejected);
  return true;
}

void OrderEndpoints::onInsertAnswer(int requestId, const OrderInsertField* insert, const RspInfoField* info) {
  if (info == nullptr) return;
  if (info->ErrorID != 0 && insert != nullptr) m_cache.storeRefusedInsert(makeRejectedOrder(*insert, *info));
  if (insert == nullptr) return;
  // On success the front puts the new order's id where an error text would be.
  if (!complete(outcomeOf(requestId, *info, fieldText(info->ErrorMsg)))) {
    LOG_WARN_GBK("", "onRspOrderInsert, not found in m_AsyncReqsForOrder [rid|%d] [Account|%s] [Symbol|%s]",
                 requestId, fieldText(insert->Acct).c_str(), fieldText(insert->Code).c_str());
  }
}

void OrderEndpoints::onUpdateAnswer(int requestId, const OrderUpdateField* update, const RspInfoField* info) {
  if (info == nullptr || update == nullptr) return;
  if (!complete(outcomeOf(requestId, *info, fieldText(update->OrdID)))) {
    LOG_WARN_GBK("", "onRspOrderUpdate, not found in m_AsyncReqsForOrder [rid|%d] [Account|%s] [Symbol|%s]",
                 requestId, fieldText(update->Acct).c_str(), fieldText(update->Code).c_str());
  }
}

void OrderEndpoints::onCancelAnswer(int requestId, const OrderCancelField* cancel, const RspInfoField* info) {
  if (info == nullptr || cancel == nullptr) return;
  if (!complete(outcomeOf(requestId, *info, fieldText(cancel->OrdID)))) {
    LOG_WARN_GBK("", "onRspOrderCancel, not found in m_AsyncReqsForOrder [rid|%d] [Account|%s] [Symbol|%s]",
                 requestId, fieldText(cancel->Acct).c_str(), fieldText(cancel->Code).c_str());
  }
}

// The front refuses a request it cannot even read with the general error
// reply, which names the request id but echoes no record. For an order
// request that is as definite an answer as any: the client is told at once
// instead of waiting for a time-out that would leave the outcome in doubt.
// Other ids (the synchronisation's 0, an account refresh) find nothing here.
// An error reply that claims success (error id 0) says nothing definite, and
// the request keeps waiting.
void OrderEndpoints::onErrorReply(int requestId, const RspInfoField* info) {
  if (info == nullptr || info->ErrorID == 0) return;
  OrderOutcome outcome;
  outcome.requestId = requestId;
  outcome.errorId = info->ErrorID;
  outcome.errorMsg = fieldText(info->ErrorMsg);
  complete(outcome);
}

}  // namespace Veko::Gateway
