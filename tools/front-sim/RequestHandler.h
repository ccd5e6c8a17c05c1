#pragma once
// Turns one request of a session into the front's answer: the reply messages
// for the requesting session and the book changes to push.
//
//   login 0x100000          -> 0x100001 RspUserLoginField + RspInfoField, or the RspInfoField alone
//   account query 0x100104  -> 0x100105, one AccountField per message
//   position query 0x100050 -> 0x100051, one PositionField per message
//   order query 0x100052    -> 0x100053, one OrderField per message
//   trade query 0x100056    -> 0x100057, one TradeField per message
//   insert 0x100004         -> 0x100005 the request echoed + RspInfoField (ErrorMsg: the new order id)
//   modify 0x100006         -> 0x100007 the request echoed + RspInfoField
//   cancel 0x100008         -> 0x100009 the request echoed + RspInfoField
//   anything else           -> 3, the general error reply
//
// Every reply echoes the request id; the last message of a reply is marked
// 'L'. A request before a successful login, for another account or user, or
// without its record item is answered with a refusal (order requests echo
// what they carried, so that the caller can match the answer).
//
// Not thread-safe: the owner serialises calls together with the Broker's.

#include "front-sim/BookEvent.h"
#include "front-sim/Broker.h"
#include "front-sim/Outgoing.h"

#include "TradeApi/protocol/Message.h"

#include <string>
#include <vector>

namespace Veko::FrontSim {

struct Session {
  bool loggedIn = false;
  std::string user;
  std::string account;
};

struct Response {
  std::vector<Body> replies;      // for the requesting session, in order
  std::vector<BookEvent> pushes;  // for every session of the record's account, after the replies
};

class RequestHandler {
 public:
  explicit RequestHandler(Broker& broker) : m_broker(broker) {}

  // While set, every login is refused with its own error.
  void setRefuseLogins(bool refuse) { m_refuseLogins = refuse; }

  Response handle(Session& session, const proto::Message& request);

  // One line for the log: the request's kind, identifier, request id and key fields.
  static std::string describe(const proto::Message& request);

 private:
  struct Kind;
  static const Kind* kindOf(uint32_t messageId);

  Response serveLogin(Session& session, const proto::Message& request);
  template <class Query, class Record, std::vector<Record> (Broker::*List)(const std::string&) const,
            uint16_t ReplyItemType>
  Response serveQuery(Session& session, const proto::Message& request);
  Response serveInsert(Session& session, const proto::Message& request);
  Response serveModify(Session& session, const proto::Message& request);
  Response serveCancel(Session& session, const proto::Message& request);

  Broker& m_broker;
  bool m_refuseLogins = false;
};

}  // namespace Veko::FrontSim
