#pragma once
// The order API of the operator listener: placing an order is safe to retry
// and every outcome is definite.
//
//   POST   /orders               place, by client order id (idempotent)
//   GET    /orders/{order_id}    one order
//   GET    /orders?...           by client order id, or a page by status and symbol
//   DELETE /orders/{order_id}    cancel
//   PATCH  /orders/{order_id}    modify quantity and price
//   GET    /trades, /positions, /accounts, /journal
//
// A client order id is sent to the front at most once, ever: the request is
// journalled (OrderJournal) before it is sent, and the table of ids
// (ClientOrderBook) answers every repeat with the outcome of the first. An
// outcome the time limit leaves unknown becomes known when the front shows
// the order (a push, or the order list of the next synchronisation), or
// when its late answer comes.
//
// Threads: requests on the operator listener's threads; answers of the front
// on the trading client's callback thread; time limits on the executor
// handed in. Journal writes happen on all of them (the journal serialises).

#include "RestAPI/ClientOrderBook.h"
#include "RestAPI/GatewayMetrics.h"
#include "RestAPI/JournalOutcomeWriter.h"
#include "RestAPI/OperatorServer.h"
#include "RestAPI/OrderJournal.h"
#include "RestAPI/RequestIds.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingClient.h"
#include "RestAPI/TradingSession.h"
#include "common/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Veko::Gateway {

class OperatorRequest;
class OperatorResponder;

class OrderApi : public std::enable_shared_from_this<OrderApi> {
 public:
  struct Parts {
    const TradingSession& session;
    TradingClient& client;
    TradingCache& cache;
    RequestIds& requestIds;
    GatewayMetrics& metrics;
    std::shared_ptr<const Veko::Base::Common::Clock> clock;
    boost::asio::any_io_executor timers;  // where time limits run
    std::chrono::milliseconds answerTimeout;
  };

  // Opens the journal and brings back the ids it holds. Null, with an ERROR
  // line naming the journal and the cause, when the journal cannot be used.
  static std::shared_ptr<OrderApi> open(Parts parts, const std::string& journalPath, JournalSync sync);

  void addRoutes(OperatorServer& server);

  // The front's answers; false when the request id is not one of this API's
  // (the seven endpoints' then).
  bool onInsertAnswer(int requestId, const OrderInsertField* insert, const RspInfoField* info);
  bool onUpdateAnswer(int requestId, const OrderUpdateField* update, const RspInfoField* info);
  bool onCancelAnswer(int requestId, const OrderCancelField* cancel, const RspInfoField* info);
  bool onErrorReply(int requestId, const RspInfoField* info);
  // An order the front shows (push or synchronisation).
  void onOrder(const OrderField& order);

 private:
  using Responder = std::shared_ptr<OperatorResponder>;

  // A cancel or modify on its way.
  struct PendingChange {
    std::string orderId;
    std::int64_t journalKey = 0;
    FrontRequest kind;
    std::chrono::steady_clock::time_point sent;
    Responder responder;
  };

  OrderApi(Parts parts, std::unique_ptr<OrderJournal> journal);
  void restore();

  void place(const OperatorRequest& request, const Responder& responder);
  void change(const OperatorRequest& request, const Responder& responder, FrontRequest kind);
  void getOrder(const OperatorRequest& request, const Responder& responder) const;
  void listOrders(const OperatorRequest& request, const Responder& responder) const;
  void listTrades(const OperatorRequest& request, const Responder& responder) const;
  void listPositions(const OperatorRequest& request, const Responder& responder) const;
  void listAccounts(const OperatorRequest& request, const Responder& responder) const;
  void journalDay(const OperatorRequest& request, const Responder& responder);

  // The reserved id goes out: journal, send, time limit.
  void send(const std::string& clientOrderId, const std::string& fields, OrderInsertField record);
  // An intent's state changed: journal it (with the answer it gives).
  void journalSettled(const Intent& intent);
  void settled(std::optional<ClientOrderBook::Settled> change);
  // Times an insert from its send to its answer.
  void observeFront(int requestId, FrontRequest kind);
  // A modify's or cancel's answer; `orderId` is the echoed record's order id
  // field, null when the record is missing.
  template <std::size_t N>
  bool onChangeAnswer(int requestId, const RspInfoField* info, const char (*orderId)[N]);
  void finishChange(int requestId, int errorId, const std::string& errorMsg, const std::string& orderId);
  void expireChange(int requestId);

  Parts m_parts;
  const std::unique_ptr<OrderJournal> m_journal;
  JournalOutcomeWriter m_outcomes;  // after the journal: it stops first
  ClientOrderBook m_book;
  std::mutex m_changesMutex;  // guards the two below
  std::map<int, PendingChange> m_changes;  // by request id
  std::map<int, std::chrono::steady_clock::time_point> m_sentAt;  // inserts on their way, by request id
};

}  // namespace Veko::Gateway
