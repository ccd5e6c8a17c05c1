#pragma once
// "/order/insert", "/order/modify" and "/order/cancel": validate, build the
// trading record, send it, and answer when the front does or the time limit
// passes, whichever comes first. A waiting request holds no thread.
//
// Threads: the endpoints run on HTTP workers; the answers come on the
// trading client's callback thread; time limits run on the request's
// connection. The pending table decides which of them answers.

#include "RestAPI/EndpointCall.h"
#include "RestAPI/PendingTable.h"
#include "RestAPI/RequestIds.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingClient.h"
#include "RestAPI/TradingSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Veko::Gateway {

// The front's outcome of an order request, as the answer shows it.
struct OrderOutcome {
  int requestId = 0;
  int errorId = 0;
  std::string errorMsg;  // when errorId is not 0
  std::string orderId;   // when errorId is 0
};

class OrderEndpoints {
 public:
  OrderEndpoints(const TradingSession& session, TradingClient& client, TradingCache& cache, RequestIds& requestIds,
                 const CallMeter& meter, std::chrono::milliseconds answerTimeout);

  void insert(EndpointCall call, const std::string& body);
  void modify(EndpointCall call, const std::string& body);
  void cancel(EndpointCall call, const std::string& body);

  // The front's answers. An insert the front refuses is also kept in the
  // cache, so that "/query/order" shows it.
  void onInsertAnswer(int requestId, const OrderInsertField* insert, const RspInfoField* info);
  void onUpdateAnswer(int requestId, const OrderUpdateField* update, const RspInfoField* info);
  void onCancelAnswer(int requestId, const OrderCancelField* cancel, const RspInfoField* info);
  // The front's general error reply: a refusal of whatever request it names.
  void onErrorReply(int requestId, const RspInfoField* info);

  std::size_t pendingCount() const { return m_pending->size(); }

 private:
  struct PendingOrder : PendingEntry {
    PendingOrder(EndpointCall call, FrontRequest kind)
        : PendingEntry(call.executor()), call(std::move(call)), kind(kind) {}
    EndpointCall call;
    FrontRequest kind;
    std::chrono::steady_clock::time_point sent;
  };
  using TradeCall = std::function<int(Veko::TradeApi&, int requestId)>;

  void send(EndpointCall call, FrontRequest kind, const TradeCall& trade);
  // False when no request waits under the outcome's id.
  bool complete(const OrderOutcome& outcome);

  const TradingSession& m_session;
  TradingClient& m_client;
  TradingCache& m_cache;
  RequestIds& m_requestIds;
  const CallMeter& m_meter;
  const std::chrono::milliseconds m_answerTimeout;
  const std::shared_ptr<PendingTable<PendingOrder>> m_pending;
};

}  // namespace Veko::Gateway
