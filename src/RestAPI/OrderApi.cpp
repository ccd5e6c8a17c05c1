/*
 * Serves the operator order endpoints: placing orders under a client order id, cancelling and
 * modifying orders, and reading orders, trades, positions, accounts and a day of the order
 * journal. A placement is checked and built into an OrderInsertField, written as canonical JSON,
 * and admitted into m_book, which decides whether this request sends it, waits for it, replays it
 * or conflicts with it. Every insert, cancel and modify is recorded in m_journal before it reaches
 * the front. The front's answers, the order updates and the answer timers then settle it, and each
 * outcome goes to m_outcomes. Cancels and modifies wait in m_changes, keyed by front request id
 * under m_changesMutex. open() rebuilds the book from the journal before any route is added.
 */
#include "RestAPI/OrderApi.h"

#include "RestAPI/ApiErrors.h"
#include "RestAPI/JsonDoc.h"
#include "RestAPI/JsonWriter.h"
#include "RestAPI/OperatorRequest.h"
#include "RestAPI/OperatorResponder.h"
#include "RestAPI/OrderRequests.h"
#include "RestAPI/Problem.h"
#include "RestAPI/RecordJson.h"
#include "RestAPI/SessionRecords.h"
#include "RestAPI/Vocabulary.h"
#include "TradeApi/protocol/FieldText.h"
#include "common/Log.h"

#include <boost/asio/steady_timer.hpp>

#include <csignal>
#include <cstdlib>

namespace Veko::Gateway {

namespace {

// One byte of the fixed-size UserOrdID field is kept back, so the longest id accepted is the
// field's size minus one.
constexpr std::size_t kMaxClientOrderId = sizeof(OrderInsertField::UserOrdID) - 1;
// The page size of GET /orders when no limit is given; kMaxPage is the largest limit accepted.
constexpr std::size_t kDefaultPage = 100;
constexpr std::size_t kMaxPage = 1000;

// A test hook: the gateway dies right after journalling an order and before
// sending it, as a crash at the worst moment would.
bool crashAfterJournal() {
  // The environment is read once, on the first call, and the static keeps that answer for the life
  // of the process.
  static const bool crash = std::getenv("GATEWAY_TEST_CRASH_AFTER_JOURNAL") != nullptr;
  return crash;
}

// Accepts 1 to kMaxClientOrderId characters, each from space (0x20) to '~' (0x7E). For example
// "A-1 b" passes, while "" or a tab fails. A byte of 0x80 or above fails whether char is signed
// (it compares below 0x20) or unsigned (it compares above 0x7E).
bool validClientOrderId(const std::string& id) {
  if (id.empty() || id.size() > kMaxClientOrderId) return false;
  for (const char c : id) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

OperatorAnswer problem(unsigned status, const std::string& detail) {
  return OperatorAnswer::problem(Problem(status, detail));
}

// The specified error ids and texts, in a problem of the fitting status.
OperatorAnswer apiProblem(unsigned status, const ApiError& error, const std::string& detail) {
  // Besides the detail, the problem carries the API error's numeric id and its text as error_id
  // and error_msg.
  return OperatorAnswer::problem(
      Problem(status, detail).with("error_id", std::int64_t{error.id}).with("error_msg", error.message));
}

// The kNotReady id is matched again in intentAnswer and finishChange, where it selects 503 instead
// of 409.
OperatorAnswer notReady() {
  return apiProblem(503, kNotReady, "the trading session is not ready; nothing was sent");
}

template <class Record>
void writeTyped(JsonWriter& out, const Record& record, void (*write)(const Record&, TypedMembers&)) {
  // The member writer is bound to `out` before the object is opened, and the record's members are
  // written between beginObject and endObject.
  TypedMembers members(out);
  out.beginObject();
  write(record, members);
  out.endObject();
}

void writeOrder(JsonWriter& out, const OrderField& order) {
  writeTyped(out, order, &writeOrderJson<TypedMembers>);
}

}  // namespace

// The answer an intent gives, the same every time for the same state.
static OperatorAnswer intentAnswer(const Intent& intent, bool replayed) {
  // Maps an intent's state to one HTTP answer: accepted gives 201 with the order id, rejected
  // gives 409 (or 503 when the error is kNotReady), unknown gives 202, and still sending gives
  // 503. The same function builds both the live answers and the answers stored as journal
  // outcomes, which keeps the two identical.
  OperatorAnswer answer;
  switch (intent.state) {
    case IntentState::kAccepted: {
      JsonWriter out;
      out.beginObject()
          .key("client_order_id")
          .string(intent.clientOrderId)
          .key("order_id")
          .string(intent.orderId)
          .key("state")
          .string("accepted")
          .endObject();
      answer = OperatorAnswer::json(201, out.take());
      break;
    }
    case IntentState::kRejected: {
      // Refused by the front: a conflict with the account's state. Not sent
      // because the session dropped at that instant: the not-ready status.
      const bool notSent = intent.errorId == kNotReady.id;
      answer = OperatorAnswer::problem(Problem(notSent ? 503 : 409, intent.errorMsg)
                                           .with("client_order_id", intent.clientOrderId)
                                           .with("state", "rejected")
                                           .with("error_id", std::int64_t{intent.errorId})
                                           .with("error_msg", intent.errorMsg));
      break;
    }
    case IntentState::kUnknown: {
      JsonWriter out;
      out.beginObject().key("client_order_id").string(intent.clientOrderId).key("state").string("unknown").endObject();
      answer = OperatorAnswer::json(202, out.take());
      break;
    }
    case IntentState::kSending:
      // Not sent after all (the journal could not be written).
      answer = OperatorAnswer::problem(
          Problem(503, intent.errorMsg).with("client_order_id", intent.clientOrderId));
      break;
  }
  // Marks an answer given from an intent that was already settled or already in flight, rather
  // than from this request's own send.
  if (replayed) answer.headers.emplace_back("Idempotent-Replayed", "true");
  return answer;
}

// Returns null, after logging, when the journal cannot be opened. Otherwise restore() runs before
// the API is returned, so ids journalled earlier are known before any route can be reached.
std::shared_ptr<OrderApi> OrderApi::open(Parts parts, const std::string& journalPath, JournalSync sync) {
  OrderJournalSettings settings;
  settings.sync = sync;
  JournalResult result;
  auto journal = OrderJournal::open(journalPath, settings, result);
  if (!journal) {
    LOG_ERROR_GBK("", "/configure/Operator/journal [%s] cannot be used: %s", journalPath.c_str(),
                  result.detail.c_str());
    return nullptr;
  }
  // The API lives in a shared_ptr because the route handlers and the answer timers hold it through
  // weak_from_this.
  auto api = std::shared_ptr<OrderApi>(new OrderApi(std::move(parts), std::move(journal)));
  api->restore();
  return api;
}

// m_outcomes is given the journal through the member just set, so outcomes land in the same
// journal the requests are recorded in.
OrderApi::OrderApi(Parts parts, std::unique_ptr<OrderJournal> journal)
    : m_parts(std::move(parts)), m_journal(std::move(journal)), m_outcomes(*m_journal) {}

// Only insert entries become intents; cancel and modify entries are not restored. The count logged
// is the number of entries handed to the callback, whether or not the load then reports success.
void OrderApi::restore() {
  std::size_t restored = 0;
  const JournalResult result = m_journal->load([&](const JournalEntry& entry) {
    if (entry.request.operation != JournalOperation::Insert) return;
    Intent intent;
    intent.clientOrderId = entry.request.clientOrderId;
    intent.fields = entry.request.fieldsJson;
    // The front request id is kept so that m_book can match an answer carrying that id.
    intent.requestId = static_cast<int>(entry.request.frontRequestId);
    intent.journalKey = entry.key;
    intent.state = IntentState::kSending;  // restored as unknown
    if (entry.latest) {
      const JournalOutcome& latest = *entry.latest;
      // Only the Accepted and Rejected outcomes change the state. An entry with any other latest
      // state, or with none, stays kSending.
      if (latest.state == JournalState::Accepted) intent.state = IntentState::kAccepted;
      if (latest.state == JournalState::Rejected) intent.state = IntentState::kRejected;
      // Missing fields become "" and 0. An errorId of 0 is what journalSettled reads as "no
      // error".
      intent.orderId = latest.orderId.value_or("");
      intent.errorId = static_cast<int>(latest.errorId.value_or(0));
      intent.errorMsg = latest.errorMessage.value_or("");
    }
    m_book.restore(std::move(intent));
    ++restored;
  });
  if (!result.ok()) {
    LOG_ERROR_GBK("", "order journal %s could not be read back: %s", m_journal->path().c_str(),
                  result.detail.c_str());
  }
  LOG_INFO_GBK("", "order journal %s: %zu client order ids", m_journal->path().c_str(), restored);
}

void OrderApi::addRoutes(OperatorServer& server) {
  // Each handler holds the API weakly, so the server's routes do not keep it alive. Once the API
  // is destroyed, the handler returns without calling any member.
  const std::weak_ptr<OrderApi> weak = weak_from_this();
  // `server` is captured by reference only for the addRoute calls made during this function. The
  // handlers themselves copy `weak` and `member`.
  const auto route = [&server, weak](const char* method, const char* pattern, auto member) {
    server.addRoute(method, pattern, RouteAccess::Protected,
                    [weak, member](const OperatorRequest& request, const Responder& responder) {
                      if (const auto self = weak.lock()) member(*self, request, responder);
                    });
  };
  // Every order route is Protected, so it needs the access token whenever one is set.
  route("POST", "/orders", [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.place(r, a); });
  route("GET", "/orders", [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.listOrders(r, a); });
  route("GET", "/orders/{id}",
        [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.getOrder(r, a); });
  route("DELETE", "/orders/{id}",
        [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.change(r, a, FrontRequest::kCancel); });
  route("PATCH", "/orders/{id}",
        [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.change(r, a, FrontRequest::kModify); });
  route("GET", "/trades", [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.listTrades(r, a); });
  route("GET", "/positions",
        [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.listPositions(r, a); });
  route("GET", "/accounts",
        [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.listAccounts(r, a); });
  route("GET", "/journal", [](OrderApi& api, const OperatorRequest& r, const Responder& a) { api.journalDay(r, a); });
}

// ---- placing an order ------------------------------------------------------

void OrderApi::place(const OperatorRequest& request, const Responder& responder) {
  // The checks run in a fixed order, and the first failure answers: malformed body gives 400, a
  // bad client_order_id gives 400, a session not ready gives 503, bad order fields give 422, an id
  // used on the account gives 409. Only after all of them does admission decide.
  JsonDoc body;
  if (!body.parse(request.body())) {
    responder->respond(problem(400, "the body is not a JSON object of at most 10,000 values"));
    return;
  }
  const std::string clientOrderId = body.getString("client_order_id");
  if (!validClientOrderId(clientOrderId)) {
    responder->respond(problem(400, "client_order_id must be 1 to 31 printable ASCII characters"));
    return;
  }
  if (!m_parts.session.isReady()) {
    responder->respond(notReady());
    return;
  }

  // The same checks, in the same order and with the same errors, as
  // "/order/insert".
  JsonDoc insert;
  // Only these members of the body reach the insert builder; any other member is ignored.
  for (const char* key : {"exchange", "symbol", "side", "open_close", "qty", "tif", "type", "price"}) {
    insert.putString(key, body.getString(key));
  }
  insert.putString("clord_id", clientOrderId);
  const std::string allowEth = body.getString("allow_eth");
  // Only an empty value, "true" or "false" passes. "true" is passed to the builder as "YES", while
  // "false" and empty add nothing.
  if (!allowEth.empty() && allowEth != "true" && allowEth != "false") {
    responder->respond(problem(422, "allow_eth must be true or false"));
    return;
  }
  if (allowEth == "true") insert.putString("allow_eth", "YES");
  OrderInsertField record;
  // buildOrderInsert returns an error only on failure. Its id and message become a 422 problem.
  if (const auto error =
          buildOrderInsert(insert, m_parts.session.userId(), m_parts.session.accountId(), record)) {
    responder->respond(apiProblem(422, *error, error->message));
    return;
  }

  // The request in one canonical form: a repeat that says the same thing in
  // other words ("qty": "100" for 100) is the same request.
  JsonWriter fields;
  // Every value is read back from the built record, and the keys are written in a fixed order. Two
  // bodies that build the same record therefore give byte-identical text, which admit compares
  // against the text stored under the same client_order_id.
  fields.beginObject()
      .key("exchange")
      .string(exchangeText(record.Exch))
      .key("symbol")
      .string(fieldView(record.Code))
      .key("side")
      .string(sideText(record.Side))
      .key("type")
      .string(orderTypeText(record.OrdType))
      .key("qty")
      .number(record.Qty)
      .key("price")
      .number(record.Price)
      .key("tif")
      .string(tifText(record.TIF))
      .key("open_close")
      .string(openCloseText(record.OpenClose))
      .key("allow_eth")
      .boolean(record.Extra == 1)
      .endObject();

  // An id the account used outside this API (the seven endpoints, or before
  // the journal) is never sent again either.
  if (!m_book.find(clientOrderId) &&
      m_parts.cache.readOrders(OrderQuery{"", clientOrderId}, [](const OrderField&) {})) {
    // This is asked only when the book has no intent for the id. A repeat of an id placed through
    // this API skips it and goes to admission, where it can be replayed. The cache callback
    // discards the orders, since only whether any was found matters.
    responder->respond(OperatorAnswer::problem(
        Problem(409, "client_order_id " + clientOrderId + " was already used on the account; nothing was sent")
            .with("client_order_id", clientOrderId)));
    return;
  }

  // For kNew and kWaiting nothing is answered here. The callback given to admit is the only thing
  // that reaches this responder once the intent settles, because send() is not given the
  // responder.
  const auto admitted = m_book.admit(clientOrderId, fields.text(), [responder](const Intent& intent, bool replayed) {
    responder->respond(intentAnswer(intent, replayed));
  });
  switch (admitted.admission) {
    case ClientOrderBook::Admission::kNew:
      // The same canonical text that was admitted is journalled.
      send(clientOrderId, fields.text(), record);
      break;
    case ClientOrderBook::Admission::kWaiting:
      break;
    case ClientOrderBook::Admission::kKnown:
      responder->respond(intentAnswer(admitted.intent, true));
      break;
    case ClientOrderBook::Admission::kConflict:
      responder->respond(OperatorAnswer::problem(
          Problem(422, "client_order_id " + clientOrderId + " was used with other fields; nothing was sent")
              .with("client_order_id", clientOrderId)));
      break;
  }
}

// Allocates the front request id first, so the journal entry carries it. It then records the
// request and only then calls the front. After that it registers the request with the book, the
// latency map and an answer timer.
void OrderApi::send(const std::string& clientOrderId, const std::string& fields, OrderInsertField record) {
  const int requestId = m_parts.requestIds.next();
  JournalRequest journalled;
  journalled.operation = JournalOperation::Insert;
  journalled.clientOrderId = clientOrderId;
  journalled.account = m_parts.session.accountId();
  journalled.fieldsJson = fields;
  journalled.frontRequestId = requestId;
  journalled.received = m_parts.clock->now();
  const JournalResult result = m_journal->recordRequest(journalled);
  if (!result.ok()) {
    // Nothing is sent that was not journalled.
    LOG_ERROR_GBK("", "order %s not sent: %s", clientOrderId.c_str(), result.detail.c_str());
    // A Duplicate status means the journal already holds this client order id. Any other failure
    // is reported with the journal's detail.
    const std::string reason = result.status == JournalStatus::Duplicate
                                   ? "client_order_id " + clientOrderId + " is already in the order journal"
                                   : "the order journal cannot be written: " + result.detail;
    // The intent has no journal entry, so its settlement is told to the waiting responders without
    // calling journalSettled.
    if (const auto settled = m_book.notSent(clientOrderId, reason)) ClientOrderBook::tell(*settled);
    return;
  }
  // SIGKILL cannot be caught, so the process ends with a journalled request that has no outcome.
  // At the next open, restore() brings it back in the kSending state.
  if (crashAfterJournal()) std::raise(SIGKILL);
  // The request id is given to the book before the front is called, so that m_book.owns recognises
  // an answer that arrives quickly.
  m_book.sent(clientOrderId, requestId, result.key);
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    // This is the start of the latency that observeFront measures when the first answer for this
    // request id arrives.
    m_sentAt[requestId] = m_parts.clock->steadyNow();
  }

  // The timer is captured by its own handler, which keeps it alive until it fires. An error code
  // (such as cancellation) does nothing, and timedOut yields a change only if the book still has
  // one to make.
  auto timer = std::make_shared<boost::asio::steady_timer>(m_parts.timers, m_parts.answerTimeout);
  timer->async_wait([weak = weak_from_this(), clientOrderId, timer](const boost::system::error_code& ec) {
    if (ec) return;
    if (const auto self = weak.lock()) self->settled(self->m_book.timedOut(clientOrderId));
  });

  const int sent = m_parts.client.call([&](Veko::TradeApi& api) { return api.reqOrderInsert(requestId, &record); });
  // A failed call is settled as rejected with kNotReady, which intentAnswer turns into a 503
  // problem.
  if (sent != Veko::kOk) {
    settled(m_book.answered(requestId, IntentState::kRejected, "", kNotReady.id, kNotReady.message));
  }
}

void OrderApi::settled(std::optional<ClientOrderBook::Settled> change) {
  // No change to settle (for instance an answer for an intent already settled) leaves both the
  // journal and the responders untouched.
  if (!change) return;
  // The outcome is queued with m_outcomes before the waiting responders are told.
  journalSettled(change->intent);
  ClientOrderBook::tell(*change);
}

void OrderApi::journalSettled(const Intent& intent) {
  // A journalKey of 0 marks an intent without a journal entry, and nothing is written for it.
  if (intent.journalKey == 0) return;
  const OperatorAnswer answer = intentAnswer(intent, false);
  JournalOutcome outcome;
  outcome.time = m_parts.clock->now();
  // kSending and kUnknown are both journalled as Unknown. The stored status and body are the
  // unreplayed answer that intentAnswer gives for the same intent.
  switch (intent.state) {
    case IntentState::kAccepted: outcome.state = JournalState::Accepted; break;
    case IntentState::kRejected: outcome.state = JournalState::Rejected; break;
    default: outcome.state = JournalState::Unknown; break;
  }
  if (!intent.orderId.empty()) outcome.orderId = intent.orderId;
  if (intent.errorId != 0) {
    outcome.errorId = intent.errorId;
    outcome.errorMessage = intent.errorMsg;
  }
  outcome.httpStatus = answer.status;
  outcome.httpBody = answer.body;
  m_outcomes.write(intent.journalKey, std::move(outcome));
}

bool OrderApi::onInsertAnswer(int requestId, const OrderInsertField* insert, const RspInfoField* info) {
  // False tells the caller the request id is not one of this API's inserts, so it is not handled
  // here.
  if (!m_book.owns(requestId)) return false;
  // As for the seven endpoints: an answer without its records settles nothing.
  if (info == nullptr || insert == nullptr) return true;
  // Only answers that carry their records are timed; observeFront counts just the first one for a
  // request id.
  observeFront(requestId, FrontRequest::kInsert);
  if (info->ErrorID != 0) {
    // A refusal is also stored in the order cache as a rejected order built from the insert and
    // the error.
    m_parts.cache.storeRefusedInsert(makeRejectedOrder(*insert, *info));
    settled(m_book.answered(requestId, IntentState::kRejected, "", info->ErrorID, fieldText(info->ErrorMsg)));
  } else {
    // On success the front puts the new order's id where an error text would be.
    settled(m_book.answered(requestId, IntentState::kAccepted, fieldText(info->ErrorMsg), 0, ""));
  }
  return true;
}

// Handles error replies for both kinds of request: inserts are matched through the book, and
// cancels and modifies through m_changes. A reply with ErrorID 0 settles nothing but is still
// claimed with true.
bool OrderApi::onErrorReply(int requestId, const RspInfoField* info) {
  if (m_book.owns(requestId)) {
    if (info != nullptr && info->ErrorID != 0) {
      observeFront(requestId, FrontRequest::kInsert);
      settled(m_book.answered(requestId, IntentState::kRejected, "", info->ErrorID, fieldText(info->ErrorMsg)));
    }
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    // The lock is released before finishChange, which takes the same non-recursive mutex again.
    if (m_changes.count(requestId) == 0) return false;
  }
  if (info != nullptr && info->ErrorID != 0) finishChange(requestId, info->ErrorID, fieldText(info->ErrorMsg), "");
  return true;
}

void OrderApi::onOrder(const OrderField& order) {
  // An order update from the front can settle an intent (for example one whose answer timed out).
  // settled ignores the case where nothing changes.
  settled(m_book.seen(order));
}

void OrderApi::observeFront(int requestId, FrontRequest kind) {
  std::chrono::steady_clock::time_point sentAt;
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    const auto it = m_sentAt.find(requestId);
    // A request id without an entry (answered before, or not timed here) records no latency.
    // Erasing the entry makes the first answer the only one measured.
    if (it == m_sentAt.end()) return;
    sentAt = it->second;
    m_sentAt.erase(it);
  }
  m_parts.metrics.observeFront(kind, m_parts.clock->steadyNow() - sentAt);
}

// ---- cancel and modify -----------------------------------------------------

void OrderApi::change(const OperatorRequest& request, const Responder& responder, FrontRequest kind) {
  // The order must be in the cache (404 with kUnknownOrder otherwise). The journal entry names it
  // by its UserOrdID and its order id.
  const std::string orderId(request.pathParameter("id").value_or(""));
  if (!m_parts.session.isReady()) {
    responder->respond(notReady());
    return;
  }
  const std::optional<OrderField> order = m_parts.cache.findOrder(orderId);
  if (!order) {
    responder->respond(apiProblem(404, kUnknownOrder, "no order " + orderId + " on the account"));
    return;
  }

  JournalRequest journalled;
  journalled.clientOrderId = fieldText(order->UserOrdID);
  journalled.account = m_parts.session.accountId();
  journalled.targetOrderId = orderId;
  journalled.received = m_parts.clock->now();
  OrderCancelField cancel;
  OrderUpdateField update;
  if (kind == FrontRequest::kCancel) {
    // Only statuses that cancellableStatus accepts may be cancelled; any other gives 409 with the
    // status text.
    if (!cancellableStatus(order->Status)) {
      responder->respond(apiProblem(409, kCannotCancel, "order " + orderId + " is " +
                                                            std::string(orderStatusText(order->Status))));
      return;
    }
    buildOrderCancel(*order, m_parts.session.userId(), m_parts.session.accountId(), cancel);
    journalled.operation = JournalOperation::Cancel;
    // A cancel has no fields of its own, so an empty object is journalled.
    journalled.fieldsJson = "{}";
  } else {
    JsonDoc body;
    if (!body.parse(request.body())) {
      responder->respond(problem(400, "the body is not a JSON object of at most 10,000 values"));
      return;
    }
    JsonDoc modify;
    modify.putString("order_id", orderId);
    // Only qty and price are taken from the body. The order id always comes from the path.
    modify.putString("qty", body.getString("qty"));
    modify.putString("price", body.getString("price"));
    if (const auto error = buildOrderUpdate(modify, m_parts.session.userId(), m_parts.session.accountId(), update)) {
      responder->respond(apiProblem(422, *error, error->message));
      return;
    }
    journalled.operation = JournalOperation::Modify;
    JsonWriter fields;
    // Like an insert's fields, the journalled values are read back from the built update record,
    // not from the body.
    fields.beginObject().key("qty").number(update.Qty).key("price").number(update.Price).endObject();
    journalled.fieldsJson = fields.take();
  }

  const int requestId = m_parts.requestIds.next();
  journalled.frontRequestId = requestId;
  const JournalResult result = m_journal->recordRequest(journalled);
  if (!result.ok()) {
    // Nothing reaches the front unless it was journalled. Unlike an insert, no state is kept, so a
    // repeat is handled as a new request.
    responder->respond(problem(503, "the order journal cannot be written: " + result.detail + "; nothing was sent"));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    // The pending change, holding the responder, is stored before the front is called, so an
    // answer arriving early finds it. It stays until finishChange or expireChange removes it.
    m_changes[requestId] = PendingChange{orderId, result.key, kind, m_parts.clock->steadyNow(), responder};
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(m_parts.timers, m_parts.answerTimeout);
  timer->async_wait([weak = weak_from_this(), requestId, timer](const boost::system::error_code& ec) {
    if (ec) return;
    if (const auto self = weak.lock()) self->expireChange(requestId);
  });

  const int sent = m_parts.client.call([&](Veko::TradeApi& api) {
    return kind == FrontRequest::kCancel ? api.reqOrderCancel(requestId, &cancel) : api.reqOrderUpdate(requestId, &update);
  });
  // A failed call finishes the change with kNotReady, giving 503 and a Rejected outcome.
  if (sent != Veko::kOk) finishChange(requestId, kNotReady.id, kNotReady.message, "");
}

bool OrderApi::onUpdateAnswer(int requestId, const OrderUpdateField* update, const RspInfoField* info) {
  // The order id array of the answer's record is passed on, or null when the record is missing.
  return onChangeAnswer(requestId, info, update != nullptr ? &update->OrdID : nullptr);
}

bool OrderApi::onCancelAnswer(int requestId, const OrderCancelField* cancel, const RspInfoField* info) {
  return onChangeAnswer(requestId, info, cancel != nullptr ? &cancel->OrdID : nullptr);
}

template <std::size_t N>
bool OrderApi::onChangeAnswer(int requestId, const RspInfoField* info, const char (*orderId)[N]) {
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    if (m_changes.count(requestId) == 0) return false;
  }
  // An answer without its records leaves the change pending, so the timer's expireChange answers
  // it unless a later answer finishes it first.
  if (info == nullptr || orderId == nullptr) return true;
  finishChange(requestId, info->ErrorID, fieldText(info->ErrorMsg), fieldText(*orderId));
  return true;
}

void OrderApi::finishChange(int requestId, int errorId, const std::string& errorMsg, const std::string& orderId) {
  // Whichever of finishChange and expireChange removes the entry under the lock first answers; the
  // other finds nothing and returns. Error 0 gives 200 accepted, kNotReady gives 503, and any
  // other error gives 409.
  PendingChange pending;
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    const auto it = m_changes.find(requestId);
    if (it == m_changes.end()) return;
    pending = std::move(it->second);
    m_changes.erase(it);
  }
  m_parts.metrics.observeFront(pending.kind, m_parts.clock->steadyNow() - pending.sent);
  OperatorAnswer answer;
  JournalOutcome outcome;
  outcome.time = m_parts.clock->now();
  outcome.orderId = pending.orderId;
  if (errorId == 0) {
    JsonWriter out;
    // The front's order id is preferred. When the answer carries an empty one, the id from the
    // path is used: a cancel of order "42" answered with ErrorID 0 and an empty OrdID reports
    // order_id "42".
    out.beginObject().key("order_id").string(orderId.empty() ? pending.orderId : orderId).key("state").string("accepted").endObject();
    answer = OperatorAnswer::json(200, out.take());
    outcome.state = JournalState::Accepted;
  } else {
    answer = OperatorAnswer::problem(Problem(errorId == kNotReady.id ? 503 : 409, errorMsg)
                                         .with("order_id", pending.orderId)
                                         .with("state", "rejected")
                                         .with("error_id", std::int64_t{errorId})
                                         .with("error_msg", errorMsg));
    outcome.state = JournalState::Rejected;
    outcome.errorId = errorId;
    outcome.errorMessage = errorMsg;
  }
  outcome.httpStatus = answer.status;
  outcome.httpBody = answer.body;
  m_outcomes.write(pending.journalKey, std::move(outcome));
  // The outcome is queued with m_outcomes before the client gets the same status and body.
  pending.responder->respond(std::move(answer));
}

// No answer came within answerTimeout, so the change is reported as unknown with 202 and
// journalled as Unknown.
void OrderApi::expireChange(int requestId) {
  PendingChange pending;
  {
    std::lock_guard<std::mutex> lock(m_changesMutex);
    const auto it = m_changes.find(requestId);
    if (it == m_changes.end()) return;
    pending = std::move(it->second);
    m_changes.erase(it);
  }
  JsonWriter out;
  out.beginObject().key("order_id").string(pending.orderId).key("state").string("unknown").endObject();
  OperatorAnswer answer = OperatorAnswer::json(202, out.take());
  JournalOutcome outcome;
  outcome.time = m_parts.clock->now();
  outcome.state = JournalState::Unknown;
  outcome.orderId = pending.orderId;
  outcome.httpStatus = answer.status;
  outcome.httpBody = answer.body;
  m_outcomes.write(pending.journalKey, std::move(outcome));
  pending.responder->respond(std::move(answer));
}

// ---- reads -----------------------------------------------------------------

void OrderApi::getOrder(const OperatorRequest& request, const Responder& responder) const {
  // Reads use kUnknownOrderQueried, while cancel and modify use kUnknownOrder.
  const std::string orderId(request.pathParameter("id").value_or(""));
  const std::optional<OrderField> order = m_parts.cache.findOrder(orderId);
  if (!order) {
    responder->respond(apiProblem(404, kUnknownOrderQueried, "no order " + orderId + " on the account"));
    return;
  }
  JsonWriter out;
  writeOrder(out, *order);
  responder->respond(OperatorAnswer::json(200, out.take()));
}

void OrderApi::listOrders(const OperatorRequest& request, const Responder& responder) const {
  // With client_order_id, the answer pairs the book's state (null when the book has no intent)
  // with every cached order carrying that id. A 404 is given only when neither knows the id. An id
  // admitted but never seen by the front gives 200 with its state and an empty orders array.
  if (const auto clientOrderId = request.queryParameter("client_order_id")) {
    const std::string id(*clientOrderId);
    const std::optional<Intent> intent = m_book.find(id);
    JsonWriter out;
    out.beginObject().key("client_order_id").string(id).key("state");
    if (intent) {
      out.string(intentStateText(intent->state));
    } else {
      out.null();
    }
    out.key("orders").beginArray();
    const bool found = m_parts.cache.readOrders(OrderQuery{"", std::string(keptRequestText(id, sizeof(OrderField::UserOrdID)))},
                                                [&out](const OrderField& order) { writeOrder(out, order); });
    out.endArray().endObject();
    if (!found && !intent) {
      responder->respond(apiProblem(404, kUnknownOrderQueried, "no order with client_order_id " + id));
      return;
    }
    responder->respond(OperatorAnswer::json(200, out.take()));
    return;
  }

  // Without a status the whole list is paged.
  const std::string status(request.queryParameter("status").value_or("all"));
  if (status != "open" && status != "done" && status != "all") {
    responder->respond(problem(400, "status must be open, done or all"));
    return;
  }
  std::size_t limit = kDefaultPage;
  if (const auto text = request.queryParameter("limit")) {
    const std::string digits(*text);
    // The length test runs before stoul, so stoul never sees more than four digits. For example
    // "0500" gives 500, while "1001" and "00100" (five characters) are both refused.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(digits) == 0 || std::stoul(digits) > kMaxPage) {
      responder->respond(problem(400, "limit must be a number from 1 to 1000"));
      return;
    }
    limit = std::stoul(digits);
  }
  const std::string after(request.queryParameter("after").value_or(""));
  // The cursor must name an order still in the cache. It is the `next` value of the previous page.
  if (!after.empty() && !m_parts.cache.findOrder(after)) {
    responder->respond(problem(400, "after names no order: use the next cursor of the page before"));
    return;
  }
  const std::string symbol(request.queryParameter("symbol").value_or(""));
  // An order is open when it can still be cancelled or a replace or cancel of it is pending. Every
  // other status counts as done.
  const auto keep = [&](const OrderField& order) {
    if (!symbol.empty() && fieldView(order.Code) != symbol) return false;
    if (status == "all") return true;
    return cancellableStatus(order.Status) || order.Status == code(OrderStatus::kPendingReplace) ||
                   order.Status == code(OrderStatus::kPendingCancel)
               ? status == "open"
               : status == "done";
  };
  JsonWriter out;
  out.beginObject().key("orders").beginArray();
  std::string last;
  // `more` tells whether orders remain past this page. When it does, the OrdID of the last order
  // written becomes `next`, to be sent back as `after`.
  const bool more = m_parts.cache.readOrderPage(keep, after, limit, [&](const OrderField& order) {
    writeOrder(out, order);
    last = fieldText(order.OrdID);
  });
  out.endArray().key("next");
  if (more) {
    out.string(last);
  } else {
    out.null();
  }
  out.endObject();
  responder->respond(OperatorAnswer::json(200, out.take()));
}

void OrderApi::listTrades(const OperatorRequest& request, const Responder& responder) const {
  TradeQuery query;
  const std::string exchangeWord(request.queryParameter("exchange").value_or(""));
  if (!exchangeWord.empty()) {
    int code = 0;
    // The exchange is optional, but a word that exchangeFromText rejects gives 422.
    if (!exchangeFromText(exchangeWord, code)) {
      responder->respond(apiProblem(422, kInvalidExchange, kInvalidExchange.message));
      return;
    }
    query.exchange = code;
  }
  query.symbol = std::string(request.queryParameter("symbol").value_or(""));
  // The symbol and order id must fit their fixed fields with a byte to spare. A value as long as
  // the field is refused with 422.
  if (query.symbol.size() >= sizeof(TradeField::Code)) {
    responder->respond(apiProblem(422, kInvalidSymbol, kInvalidSymbol.message));
    return;
  }
  query.orderId = std::string(request.queryParameter("order_id").value_or(""));
  if (query.orderId.size() >= sizeof(TradeField::OrdID)) {
    responder->respond(apiProblem(422, kInvalidOrderId, kInvalidOrderId.message));
    return;
  }
  JsonWriter out;
  out.beginObject().key("trades").beginArray();
  m_parts.cache.readTrades(query, [&out](const TradeField& trade) { writeTyped(out, trade, &writeTradeJson<TypedMembers>); });
  out.endArray().endObject();
  responder->respond(OperatorAnswer::json(200, out.take()));
}

void OrderApi::listPositions(const OperatorRequest& request, const Responder& responder) const {
  PositionQuery query;
  query.account = m_parts.session.accountId();
  query.exchangeWord = std::string(request.queryParameter("exchange").value_or(""));
  query.symbol = std::string(request.queryParameter("symbol").value_or(""));
  // The exchange word is parsed only when no symbol is given. With a symbol, the word is passed on
  // as it stands.
  if (query.symbol.empty() && !query.exchangeWord.empty()) {
    int code = 0;
    if (!exchangeFromText(query.exchangeWord, code)) {
      responder->respond(apiProblem(422, kInvalidExchange, kInvalidExchange.message));
      return;
    }
    query.exchange = code;
  }
  JsonWriter out;
  out.beginObject().key("positions").beginArray();
  const bool found = m_parts.cache.readPositions(
      query, [&out](const PositionField& position) { writeTyped(out, position, &writePositionJson<TypedMembers>); });
  out.endArray().endObject();
  // A 404 is given when readPositions reports false, even though the array was already written.
  if (!found) {
    responder->respond(apiProblem(404, kNoPosition, "no position on that exchange in that symbol"));
    return;
  }
  responder->respond(OperatorAnswer::json(200, out.take()));
}

void OrderApi::listAccounts(const OperatorRequest& request, const Responder& responder) const {
  const std::string currencyWord(request.queryParameter("currency").value_or(""));
  // The currency stays 0 when the parameter is absent or empty. A word that currencyFromText
  // rejects gives 422.
  int currency = 0;
  if (!currencyWord.empty() && !currencyFromText(currencyWord, currency)) {
    responder->respond(apiProblem(422, kInvalidCurrency, kInvalidCurrency.message));
    return;
  }
  JsonWriter out;
  out.beginObject().key("accounts").beginArray();
  m_parts.cache.readAccounts(
      currency, [&out](const AccountField& account) { writeTyped(out, account, &writeAccountJson<TypedMembers>); });
  out.endArray().endObject();
  responder->respond(OperatorAnswer::json(200, out.take()));
}

void OrderApi::journalDay(const OperatorRequest& request, const Responder& responder) {
  // The date must parse as a journal day (YYYYMMDD), otherwise 400. This handler is not const
  // because it flushes m_outcomes.
  const std::string text(request.queryParameter("date").value_or(""));
  const std::optional<JournalDate> date = parseJournalDate(text);
  if (!date) {
    responder->respond(problem(400, "date must be a day as YYYYMMDD"));
    return;
  }
  // The answers given so far are in what it shows.
  m_outcomes.flush();
  std::string json;
  // The journal fills `json` with the whole day. A read failure gives 503 instead.
  const JournalResult result = m_journal->day(*date, json);
  if (!result.ok()) {
    responder->respond(problem(503, "the order journal cannot be read: " + result.detail));
    return;
  }
  responder->respond(OperatorAnswer::json(200, std::move(json)));
}

}  // namespace Veko::Gateway
