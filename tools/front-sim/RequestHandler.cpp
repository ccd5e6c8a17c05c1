/*
 * Serves one decoded client request against the broker and a session, returning the replies to
 * send and the pushes of book events. handle looks the message id up in the Kind table and refuses
 * in a fixed order: unknown id, missing main item, then not logged in. Only after those checks
 * does the Kind's serve member run. Each order request checks the session's account and user with
 * authorize before asking the broker, and echoes its request record in the reply. describe uses
 * the same table to build a log line, with a per-kind summary of the record.
 */
#include "front-sim/RequestHandler.h"

#include "front-sim/Rejection.h"

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/ItemLookup.h"
#include "common/Log.h"

namespace Veko::FrontSim {

using Base::Common::logFormat;

// A row of the dispatch table. serve is a member pointer called on this handler, so the table can
// be static while each handler has its own broker.
struct RequestHandler::Kind {
  MessageIDType id;
  const char* name;
  uint16_t itemType;
  bool needsLogin;
  // Order requests echo their record in every reply, refusals included.
  bool echoes;
  Response (RequestHandler::*serve)(Session&, const proto::Message&);
  std::string (*summary)(const proto::Message&);
};

namespace {

MessageIDType replyOf(const proto::Message& request) {
  // Every reply, refusals included, goes under the reply id of the request it answers.
  return replyTo(static_cast<MessageIDType>(request.messageId()));
}

// A refusal: the request's item echoed when asked for, then the RspInfoField.
Body refusal(const proto::Message& request, uint16_t itemType, bool echo, Reject reject) {
  // A refusal is always a single message marked last.
  Encoder reply = Encoder::reply(replyOf(request), request.requestId(), true);
  // Only the first item of the type is echoed; with none, the reply holds only the RspInfoField.
  const proto::StructData* item = echo ? proto::firstOfType(request.items(), itemType) : nullptr;
  // An item of the received message always fits an item again.
  if (item != nullptr) reply.appendItem(itemType, item->payload, item->itemLength);
  return reply.add(ItemType::kRspInfo, rspInfo(reject)).take();
}

// Where an order request may act: only in the session's account, and for the
// session's user when the request names one.
Reject authorize(const Session& session, std::string_view user, std::string_view account) {
  // Unlike queries, an empty account is not read as the session's own, so an order request must
  // name it. An empty user is accepted.
  if (account != session.account) return Reject::kUnknownAccount;
  if (!user.empty() && user != session.user) return Reject::kUserMismatch;
  return Reject::kNone;
}

template <class Record>
std::shared_ptr<Record> recordOf(const proto::Message& request, uint16_t itemType) {
  // Null when the message has no item of that type; serve functions run only after handle has
  // found one.
  return proto::decodeFirst<Record>(request.items(), itemType);
}

// ---- log summaries ----------------------------------------------------------------

std::string loginSummary(const proto::Message& m) {
  const auto r = recordOf<ReqUserLoginField>(m, ItemType::kReqUserLogin);
  // Summaries accept a missing record, because describe runs on any request, malformed ones
  // included.
  if (!r) return "no record";
  return logFormat("[User|%s] [AppVersion|%s] [ApiVersion|%s] [MacAddress|%s] [LocalIP|%s]",
                   fieldText(r->User).c_str(), fieldText(r->AppVersion).c_str(),
                   fieldText(r->ApiVersion).c_str(), fieldText(r->MacAddress).c_str(),
                   fieldText(r->LocalIP).c_str());
}

template <class Query, uint16_t ItemType>
std::string querySummary(const proto::Message& m) {
  // Only the account is logged for a query.
  const auto r = recordOf<Query>(m, ItemType);
  return r ? logFormat("[Acct|%s]", fieldText(r->Acct).c_str()) : std::string("no record");
}

std::string insertSummary(const proto::Message& m) {
  const auto r = recordOf<OrderInsertField>(m, ItemType::kOrderInsert);
  if (!r) return "no record";
  // %g keeps numbers short, for example 500 and 62.5 rather than 500.000000.
  return logFormat(
      "[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [UserOrdID|%s] [Side|%s] [OpenClose|%s] [OrdType|%s] [TIF|%s] "
      "[Qty|%g] [Price|%g]",
      fieldText(r->User).c_str(), fieldText(r->Acct).c_str(), exchangeText(r->Exch).c_str(),
      fieldText(r->Code).c_str(), fieldText(r->UserOrdID).c_str(), sideText(r->Side).c_str(),
      openCloseText(r->OpenClose).c_str(), orderTypeText(r->OrdType).c_str(), timeInForceText(r->TIF).c_str(),
      r->Qty, r->Price);
}

std::string modifySummary(const proto::Message& m) {
  const auto r = recordOf<OrderUpdateField>(m, ItemType::kOrderUpdate);
  if (!r) return "no record";
  return logFormat("[User|%s] [Acct|%s] [OrdID|%s] [Qty|%g] [Price|%g]", fieldText(r->User).c_str(),
                   fieldText(r->Acct).c_str(), fieldText(r->OrdID).c_str(), r->Qty, r->Price);
}

std::string cancelSummary(const proto::Message& m) {
  const auto r = recordOf<OrderCancelField>(m, ItemType::kOrderCancel);
  if (!r) return "no record";
  return logFormat("[User|%s] [Acct|%s] [Exch|%s] [Code|%s] [OrdID|%s]", fieldText(r->User).c_str(),
                   fieldText(r->Acct).c_str(), exchangeText(r->Exch).c_str(), fieldText(r->Code).c_str(),
                   fieldText(r->OrdID).c_str());
}

}  // namespace

const RequestHandler::Kind* RequestHandler::kindOf(uint32_t messageId) {
  // Built on first use and scanned in order, so an id listed twice resolves to its first row.
  // needsLogin is false only for login, and echoes is true only for the three order requests.
  static const Kind kKinds[] = {
      {MessageIDType::ReqUserLogin, "login", ItemType::kReqUserLogin, false, false,
       &RequestHandler::serveLogin, &loginSummary},
      {MessageIDType::ReqQryAccount, "account query", ItemType::kQryAccount, true, false,
       &RequestHandler::serveQuery<QryAccountField, AccountField, &Broker::accounts, ReplyItem::kAccount>,
       &querySummary<QryAccountField, ItemType::kQryAccount>},
      {MessageIDType::ReqQryPosition, "position query", ItemType::kQryPosition, true, false,
       &RequestHandler::serveQuery<QryPositionField, PositionField, &Broker::positions, ReplyItem::kPosition>,
       &querySummary<QryPositionField, ItemType::kQryPosition>},
      {MessageIDType::ReqQryOrder, "order query", ItemType::kQryOrder, true, false,
       &RequestHandler::serveQuery<QryOrderField, OrderField, &Broker::orders, ReplyItem::kOrder>,
       &querySummary<QryOrderField, ItemType::kQryOrder>},
      {MessageIDType::ReqQryTrade, "trade query", ItemType::kQryTrade, true, false,
       &RequestHandler::serveQuery<QryTradeField, TradeField, &Broker::trades, ReplyItem::kTrade>,
       &querySummary<QryTradeField, ItemType::kQryTrade>},
      {MessageIDType::ReqOrderInsert, "order insert", ItemType::kOrderInsert, true, true,
       &RequestHandler::serveInsert, &insertSummary},
      {MessageIDType::ReqOrderUpdate, "order modify", ItemType::kOrderUpdate, true, true,
       &RequestHandler::serveModify, &modifySummary},
      {MessageIDType::ReqOrderCancel, "order cancel", ItemType::kOrderCancel, true, true,
       &RequestHandler::serveCancel, &cancelSummary},
  };
  for (const auto& kind : kKinds) {
    if (static_cast<uint32_t>(kind.id) == messageId) return &kind;
  }
  return nullptr;
}

Response RequestHandler::handle(Session& session, const proto::Message& request) {
  Response response;
  const Kind* kind = kindOf(request.messageId());
  // An unsupported request gets the general error reply (RspError) rather than a reply under its
  // own id.
  if (kind == nullptr) {
    response.replies.push_back(encodeErrorReply(request.requestId(), rspInfo(Reject::kUnsupported)));
    return response;
  }
  // Checked before login, so a message without its main item is malformed even from a logged-out
  // session. There is nothing to echo, and the serve functions rely on this item being present.
  if (proto::firstOfType(request.items(), kind->itemType) == nullptr) {
    response.replies.push_back(refusal(request, kind->itemType, false, Reject::kMalformed));
    return response;
  }
  if (kind->needsLogin && !session.loggedIn) {
    // Order requests echo their record even in this refusal; queries do not.
    response.replies.push_back(refusal(request, kind->itemType, kind->echoes, Reject::kNotLoggedIn));
    return response;
  }
  return (this->*(kind->serve))(session, request);
}

std::string RequestHandler::describe(const proto::Message& request) {
  const Kind* kind = kindOf(request.messageId());
  if (kind == nullptr) {
    // Unknown requests are still logged, with their item count.
    return logFormat("unsupported request 0x%x seq %d, %zu item(s)", request.messageId(), request.requestId(),
                     request.items().size());
  }
  return logFormat("%s 0x%x seq %d %s", kind->name, request.messageId(), request.requestId(),
                   kind->summary(request).c_str());
}

Response RequestHandler::serveLogin(Session& session, const proto::Message& request) {
  // Dereferenced without a check, relying on handle having found the item.
  const auto login = recordOf<ReqUserLoginField>(request, ItemType::kReqUserLogin);
  const std::string user = fieldText(login->User);
  std::string account;
  // With m_refuseLogins set, every login is refused before the broker sees the credentials. On
  // success the broker fills in the account.
  Reject reject =
      m_refuseLogins ? Reject::kLoginRefused : m_broker.login(user, fieldText(login->Pwd), account);

  Response response;
  if (reject != Reject::kNone) {
    // A failed login leaves the session logged out, whoever it was before.
    session = Session();
    response.replies.push_back(encodeInfoReply(replyOf(request), request.requestId(), rspInfo(reject)));
    return response;
  }
  // Later requests are checked against this user, as sent, and the account the broker gave.
  session.loggedIn = true;
  session.user = user;
  session.account = account;
  RspUserLoginField answer{};
  // BrokerID is echoed from the request; every other field of the answer except User stays zero.
  copyText(answer.BrokerID, fieldView(login->BrokerID));
  copyText(answer.User, user);
  response.replies.push_back(encodeReply(replyOf(request), request.requestId(), ReplyItem::kRspUserLogin,
                                         answer, rspInfo(Reject::kNone)));
  return response;
}

template <class Query, class Record, std::vector<Record> (Broker::*List)(const std::string&) const,
          uint16_t ReplyItemType>
Response RequestHandler::serveQuery(Session& session, const proto::Message& request) {
  // The template has no item type parameter, so the type is taken from the table again. kindOf
  // cannot be null here, because handle already found this Kind.
  const auto query = recordOf<Query>(request, kindOf(request.messageId())->itemType);
  // A query without an account asks for the session's own.
  const std::string account = fieldView(query->Acct).empty() ? session.account : fieldText(query->Acct);
  Response response;
  // Another account is refused as unknown even if the broker has it.
  if (account != session.account) {
    response.replies.push_back(
        encodeInfoReply(replyOf(request), request.requestId(), rspInfo(Reject::kUnknownAccount)));
    return response;
  }
  // One message per record, so three orders give three messages and only the third is marked 'L'.
  // An empty list still gives one message.
  response.replies =
      encodeSeries(replyOf(request), request.requestId(), ReplyItemType, (m_broker.*List)(account));
  return response;
}

Response RequestHandler::serveInsert(Session& session, const proto::Message& request) {
  const auto insert = recordOf<OrderInsertField>(request, ItemType::kOrderInsert);
  OrderOutcome outcome;
  // If authorize refuses, outcome stays default-constructed: no order and no events.
  outcome.reject = authorize(session, fieldView(insert->User), fieldView(insert->Acct));
  if (outcome.reject == Reject::kNone) outcome = m_broker.insert(*insert);

  Response response;
  // On success the reply text is the new order id, for example SIM0000001; rspInfo ignores it on a
  // refusal.
  const std::string orderId = fieldText(outcome.order.OrdID);
  // The echoed record is the request as received, not the order the broker made.
  response.replies.push_back(encodeReply(replyOf(request), request.requestId(), ItemType::kOrderInsert,
                                         *insert, rspInfo(outcome.reject, orderId)));
  response.pushes = std::move(outcome.events);
  return response;
}

Response RequestHandler::serveModify(Session& session, const proto::Message& request) {
  // Not const, because Code may be filled in before the record is echoed.
  auto modify = recordOf<OrderUpdateField>(request, ItemType::kOrderUpdate);
  OrderOutcome outcome;
  outcome.reject = authorize(session, fieldView(modify->User), fieldView(modify->Acct));
  if (outcome.reject == Reject::kNone) outcome = m_broker.modify(*modify);
  // The caller names the order only; the answer tells which instrument it is.
  if (fieldView(modify->Code).empty()) copyText(modify->Code, fieldView(outcome.order.Code));

  Response response;
  response.replies.push_back(encodeReply(replyOf(request), request.requestId(), ItemType::kOrderUpdate,
                                         *modify, rspInfo(outcome.reject)));
  response.pushes = std::move(outcome.events);
  return response;
}

Response RequestHandler::serveCancel(Session& session, const proto::Message& request) {
  auto cancel = recordOf<OrderCancelField>(request, ItemType::kOrderCancel);
  OrderOutcome outcome;
  outcome.reject = authorize(session, fieldView(cancel->User), fieldView(cancel->Acct));
  if (outcome.reject == Reject::kNone) outcome = m_broker.cancel(*cancel);
  // Exch is filled only together with Code, and only when the caller left it 0. A nonzero Exch
  // from the caller is kept as sent.
  if (fieldView(cancel->Code).empty()) {
    copyText(cancel->Code, fieldView(outcome.order.Code));
    if (cancel->Exch == 0) cancel->Exch = outcome.order.Exch;
  }

  Response response;
  response.replies.push_back(encodeReply(replyOf(request), request.requestId(), ItemType::kOrderCancel,
                                         *cancel, rspInfo(outcome.reject)));
  response.pushes = std::move(outcome.events);
  return response;
}

}  // namespace Veko::FrontSim
