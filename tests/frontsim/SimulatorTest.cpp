/*
 * Tests a simulated trading front through a real trading client. Each FrontSimTest starts a
 * Simulator, connects a Client that reports into a ClientProbe, and waits for the first connect,
 * so every test begins connected but not logged in. Requests take increasing ids from nextId(),
 * and each test waits on the probe until the last answer for that id arrives. Answers are reduced
 * to Heads and compared as whole vectors, so count, order and the last flag are all checked.
 * Simulator hooks set up each scenario and inspect the book directly: refusing logins, dropping or
 * delaying replies, moving reference prices and stepping market activity.
 */
#include "front-sim/Simulator.h"

#include "ClientProbe.h"

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace frontsim_test {
namespace {

using namespace Veko;
using FrontSim::Simulator;
using FrontSim::SimulatorConfig;

// The account of the default "demo" user; every order, query and book inspection here targets it
// unless a case names another account on purpose.
const char* const kAccount = "DEMO001";

// What a test compares of one reply message.
struct Head {
  // Mirrors the answer's last flag: a query returning N records yields N heads, and only the final
  // one should be true.
  bool last = false;
  bool hasRecord = false;
  int errorId = 0;
  std::string key;  // a short text of the record, "" without one

  // Compares every field, so EXPECT_EQ on two vectors of Heads also catches a reply with the right
  // record but the wrong flag or error.
  bool operator==(const Head& o) const {
    return last == o.last && hasRecord == o.hasRecord && errorId == o.errorId && key == o.key;
  }
};

// Lets gtest print Heads readably when a vector comparison fails.
std::ostream& operator<<(std::ostream& out, const Head& h) {
  return out << "{last " << h.last << ", record " << h.hasRecord << ", error " << h.errorId << ", " << h.key
             << "}";
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A nonzero SubType prints as BASE and zero as SUB, followed by the currency text, e.g. "SUB
// HKD(2)".
std::string keyOf(const AccountField& r) {
  return std::string(r.SubType != 0 ? "BASE " : "SUB ") + currencyText(r.Currency);
}
// Exchange, code and volume, e.g. "HKEX(1) 00700 1000" for the demo holding.
std::string keyOf(const PositionField& r) {
  return exchangeText(r.Exch) + " " + fieldText(r.Code) + " " + number(r.Vol);
}
// Front order id, the client's own order id, then status, e.g. "SIM0000001 demo-1 FILLED(4)".
std::string keyOf(const OrderField& r) {
  return fieldText(r.OrdID) + " " + fieldText(r.UserOrdID) + " " + orderStatusText(r.Status);
}
std::string keyOf(const TradeField& r) {
  return fieldText(r.OrdID) + " " + fieldText(r.Code) + " " + number(r.Qty) + "@" + number(r.Price);
}
// An insert has no front order id yet, so only the code identifies the echoed request.
std::string keyOf(const OrderInsertField& r) {
  return fieldText(r.Code);
}
// The update and cancel requests built here carry no code, yet tests expect "id code" keys, so the
// code in these echoes comes from the front's own record of the order.
std::string keyOf(const OrderUpdateField& r) {
  return fieldText(r.OrdID) + " " + fieldText(r.Code);
}
std::string keyOf(const OrderCancelField& r) {
  return fieldText(r.OrdID) + " " + fieldText(r.Code);
}

// Keeps only the answers to requestId, in arrival order; the key is empty when an answer carries
// no record.
template <class Record>
std::vector<Head> headsOf(const std::vector<Answer<Record>>& all, int requestId) {
  std::vector<Head> heads;
  for (const auto& a : answersTo(all, requestId)) {
    heads.push_back(Head{a.last, a.record.has_value(), a.errorId(), a.record ? keyOf(*a.record) : ""});
  }
  return heads;
}

// All orders share user "demo", kAccount and client order id "t-1". Buys open and sells close,
// matching a long position. Market orders in these tests pass price 0.
OrderInsertField orderRequest(Side side, OrderType type, const char* code, double qty, double price,
                              Exchange exchange = Exchange::kHKEX) {
  OrderInsertField r{};
  copyText(r.User, "demo");
  copyText(r.Acct, kAccount);
  r.Exch = Veko::code(exchange);
  copyText(r.Code, code);
  copyText(r.UserOrdID, "t-1");
  r.Side = Veko::code(side);
  r.OpenClose = side == Side::kBuy ? Veko::code(OpenClose::kOpen) : Veko::code(OpenClose::kClose);
  r.OrdType = Veko::code(type);
  r.TIF = Veko::code(TimeInForce::kDay);
  r.Price = price;
  r.Qty = qty;
  r.InputWay = 6;
  return r;
}

// Only the order id, price and quantity identify a modify; no exchange or code is sent.
OrderUpdateField modifyRequest(const char* orderId, double qty, double price) {
  OrderUpdateField r{};
  copyText(r.User, "demo");
  copyText(r.Acct, kAccount);
  copyText(r.OrdID, orderId);
  r.Price = price;
  r.Qty = qty;
  r.InputWay = 6;
  return r;
}

OrderCancelField cancelRequest(const char* orderId) {
  OrderCancelField r{};
  copyText(r.User, "demo");
  copyText(r.Acct, kAccount);
  copyText(r.OrdID, orderId);
  r.InputWay = 6;
  return r;
}

// Only the account is filled in; every other filter stays zeroed.
template <class Query>
Query queryFor(const char* account) {
  Query q{};
  copyText(q.Acct, account);
  return q;
}

// The leading space anchors the id to a word start, so "order SIM0000003 NEW(2)" and "trade
// SIM0000003" are selected but the push type word never matches.
std::vector<std::string> logOf(const std::vector<std::string>& log, const std::string& orderId) {
  std::vector<std::string> selected;
  for (const auto& line : log) {
    if (line.find(" " + orderId) != std::string::npos) selected.push_back(line);
  }
  return selected;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning void.
// Returns a default Answer when nothing arrived, so callers fail on its fields instead of
// crashing.
Answer<RspUserLoginField> loginAs(Client& client, ClientProbe& probe, const char* user, const char* password,
                                  int rid) {
  ReqUserLoginField request{};
  copyText(request.User, user);
  copyText(request.Pwd, password);
  EXPECT_EQ(client.api().reqUserLogin(rid, &request), ApiResult::kOk);
  EXPECT_TRUE(probe.waitFor([&](const Received& r) { return hasLastAnswer(r.logins, rid); }));
  const auto answers = answersTo(probe.received().logins, rid);
  return answers.empty() ? Answer<RspUserLoginField>() : answers.back();
}

// Helpers are public so that case tables can hold lambdas calling them.
class FrontSimTest : public ::testing::Test {
 public:
  // Virtual so a subclass can change the simulator's setup; SetUp reads it before anything starts.
  virtual SimulatorConfig config() const { return SimulatorConfig(); }

  // The simulator starts first because the client needs its port. Waiting for the first connect
  // keeps a test's first request from racing the connection.
  void SetUp() override {
    m_front = std::make_unique<Simulator>(config());
    ASSERT_TRUE(m_front->start());
    m_client = std::make_unique<Client>(m_probe, m_front->port());
    ASSERT_TRUE(m_probe.waitFor([](const Received& r) { return r.connects >= 1; }));
  }

  void TearDown() override {
    m_client.reset();
    m_front->stop();
  }

  TradeApi& api() { return m_client->api(); }
  // Ids start at 1 in each fixture; tests read m_requestId afterwards to learn the id just used.
  int nextId() { return ++m_requestId; }

  Answer<RspUserLoginField> login(const char* user = "demo", const char* password = "demo") {
    return loginAs(*m_client, m_probe, user, password, nextId());
  }

  // Returns once everything the front sent before this point has reached the
  // client: it answers in order, after the pushes of earlier requests.
  void sync() {
    // A trade query serves as the barrier; ASSERT is allowed here because sync returns void.
    const int rid = nextId();
    const auto query = queryFor<QryTradeField>(kAccount);
    ASSERT_EQ(api().reqQryTrade(rid, &query), ApiResult::kOk);
    ASSERT_TRUE(m_probe.waitFor([&](const Received& r) { return hasLastAnswer(r.trades, rid); }));
  }

  // answers is a pointer to member naming which Received list to watch, e.g. &Received::accounts.
  // send receives the api and the fresh id, so the caller's lambda picks the request. Only heads
  // for that id are returned.
  template <class Record, class Send>
  std::vector<Head> ask(std::vector<Answer<Record>> Received::*answers, Send send) {
    const int rid = nextId();
    EXPECT_EQ(send(api(), rid), ApiResult::kOk);
    EXPECT_TRUE(m_probe.waitFor([&](const Received& r) { return hasLastAnswer(r.*answers, rid); }));
    return headsOf(m_probe.received().*answers, rid);
  }

  // On success the new front order id travels in errorMsg, e.g. "SIM0000003"; tests read it from
  // there.
  Answer<OrderInsertField> insert(OrderInsertField request) {
    const int rid = nextId();
    EXPECT_EQ(api().reqOrderInsert(rid, &request), ApiResult::kOk);
    EXPECT_TRUE(m_probe.waitFor([&](const Received& r) { return hasLastAnswer(r.inserts, rid); }));
    const auto answers = answersTo(m_probe.received().inserts, rid);
    return answers.empty() ? Answer<OrderInsertField>() : answers.back();
  }

  std::vector<std::string> pushesOf(const std::string& orderId) {
    return logOf(m_probe.received().pushLog, orderId);
  }

  // Reads the simulator's book rather than anything the client received; returns -1 when no
  // SubType 0 HKD record exists.
  double hkdCash() {
    for (const auto& a : m_front->accounts(kAccount)) {
      if (a.SubType == 0 && a.Currency == Veko::code(Currency::kHKD)) return a.Cash;
    }
    return -1;
  }

  // Declared before m_client, so it is constructed before and destroyed after the client that is
  // handed it.
  ClientProbe m_probe;
  std::unique_ptr<Simulator> m_front;
  std::unique_ptr<Client> m_client;
  int m_requestId = 0;
};

// ---- login -----------------------------------------------------------------------------

TEST_F(FrontSimTest, LoginAnswersEchoTheRequestIdAndRefuseWithAnErrorOnly) {
  // The cases share one session and run in order, which is why the successful login comes last:
  // loggedInCount is expected to be 0 after each refusal.
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    bool refuse;
    int errorId;
  };
  const Case cases[] = {
      {"wrong password", "demo", "nope", false, 20003},
      {"unknown user", "mallory", "demo", false, 20002},
      {"refused by the hook", "demo", "demo", true, 20004},
      {"right password", "demo", "demo", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every case, so the hook is switched off again before the later logins.
    m_front->refuseLogins(c.refuse);
    const auto answer = login(c.user, c.password);
    // login() has just used nextId(), so m_requestId holds the id of this request.
    EXPECT_EQ(answer.requestId, m_requestId);
    EXPECT_TRUE(answer.last);
    EXPECT_EQ(answer.errorId(), c.errorId);
    EXPECT_EQ(answer.record.has_value(), c.errorId == 0);
    if (c.errorId != 0) {
      EXPECT_FALSE(answer.errorMsg().empty());
    }
    if (answer.record) {
      EXPECT_EQ(fieldText(answer.record->User), c.user);
    }
    EXPECT_EQ(m_front->loggedInCount(), c.errorId == 0 ? 1 : 0);
  }
}

// Before login a query is refused with no record, while an insert is refused with its request
// echoed; both use error 20001.
TEST_F(FrontSimTest, RequestsBeforeLoginAreRefusedAndChangeNothing) {
  const auto query = queryFor<QryAccountField>(kAccount);
  EXPECT_EQ(ask(&Received::accounts, [&](TradeApi& a, int rid) { return a.reqQryAccount(rid, &query); }),
            std::vector<Head>({Head{true, false, 20001, ""}}));

  auto order = orderRequest(Side::kBuy, OrderType::kMarket, "00700", 100, 0);
  EXPECT_EQ(ask(&Received::inserts, [&](TradeApi& a, int rid) { return a.reqOrderInsert(rid, &order); }),
            std::vector<Head>({Head{true, true, 20001, "00700"}}));
  // The demo book's two orders are untouched, so the refused insert added nothing.
  EXPECT_EQ(m_front->orders(kAccount).size(), 2u);
}

// ---- queries -------------------------------------------------------------------------------

struct QueryCase {
  const char* name;
  // The stored call that sends one query kind and returns its heads.
  std::function<std::vector<Head>(FrontSimTest&)> ask;
  // Expected keys in arrival order for the demo book.
  std::vector<std::string> demoKeys;
};

class FrontSimQueryTest : public FrontSimTest {
 protected:
  // The outer lambdas copy the queries with [=], so they outlive this function. The inner [&]
  // lambda refers to those copies and runs only inside t.ask.
  std::vector<QueryCase> cases() {
    const auto accountQuery = queryFor<QryAccountField>(kAccount);
    const auto positionQuery = queryFor<QryPositionField>(kAccount);
    const auto orderQuery = queryFor<QryOrderField>(kAccount);
    const auto tradeQuery = queryFor<QryTradeField>(kAccount);
    return {
        {"accounts",
         [=](FrontSimTest& t) {
           return t.ask(&Received::accounts,
                        [&](TradeApi& a, int rid) { return a.reqQryAccount(rid, &accountQuery); });
         },
         {"BASE HKD(2)", "SUB CNY(1)", "SUB HKD(2)", "SUB USD(3)"}},
        {"positions",
         [=](FrontSimTest& t) {
           return t.ask(&Received::positions,
                        [&](TradeApi& a, int rid) { return a.reqQryPosition(rid, &positionQuery); });
         },
         {"HKEX(1) 00700 1000", "US(2) AAPL 200"}},
        {"orders",
         [=](FrontSimTest& t) {
           return t.ask(&Received::orders,
                        [&](TradeApi& a, int rid) { return a.reqQryOrder(rid, &orderQuery); });
         },
         {"SIM0000001 demo-1 FILLED(4)", "SIM0000002 demo-2 NEW(2)"}},
        {"trades",
         [=](FrontSimTest& t) {
           return t.ask(&Received::trades,
                        [&](TradeApi& a, int rid) { return a.reqQryTrade(rid, &tradeQuery); });
         },
         {"SIM0000001 00700 500@350.2"}},
    };
  }
};

TEST_F(FrontSimQueryTest, EachRecordComesInAMessageOfItsOwnAndOnlyTheLastIsMarkedLast) {
  ASSERT_EQ(login().errorId(), 0);
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Head> expected;
    for (std::size_t i = 0; i < c.demoKeys.size(); ++i) {
      // i + 1 == size marks only the final record as last, e.g. for four accounts: false, false,
      // false, true.
      expected.push_back(Head{i + 1 == c.demoKeys.size(), true, 0, c.demoKeys[i]});
    }
    EXPECT_EQ(c.ask(*this), expected);
  }
}

// After clearAccount, each query kind gets exactly one message: last, no record, error 0.
TEST_F(FrontSimQueryTest, AnEmptyAccountGetsOneLastMessageWithOnlyItsStatus) {
  ASSERT_EQ(login().errorId(), 0);
  m_front->clearAccount(kAccount);
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ask(*this), std::vector<Head>({Head{true, false, 0, ""}}));
  }
}

// A logged-in user asking about an account other than kAccount gets 20005 with no record.
TEST_F(FrontSimTest, AQueryForAnotherAccountIsRefused) {
  ASSERT_EQ(login().errorId(), 0);
  const auto query = queryFor<QryOrderField>("OTHER");
  EXPECT_EQ(ask(&Received::orders, [&](TradeApi& a, int rid) { return a.reqQryOrder(rid, &query); }),
            std::vector<Head>({Head{true, false, 20005, ""}}));
}

// ---- orders ----------------------------------------------------------------------------------

TEST_F(FrontSimTest, AMarketOrderFillsAtTheReferencePriceWithTradeOrderAndPositionPushes) {
  ASSERT_EQ(login().errorId(), 0);
  const double cashBefore = hkdCash();

  const auto answer = insert(orderRequest(Side::kBuy, OrderType::kMarket, "00700", 100, 0));
  EXPECT_TRUE(answer.last);
  EXPECT_EQ(answer.errorId(), 0);
  // The demo book already holds SIM0000001 and SIM0000002, so the first new order becomes
  // SIM0000003.
  EXPECT_EQ(answer.errorMsg(), "SIM0000003");
  ASSERT_TRUE(answer.record);
  EXPECT_EQ(fieldText(answer.record->Code), "00700");
  sync();

  const Received r = m_probe.received();
  // A fill pushes in this order: NEW, the trade, FILLED, then the position, here 1000 + 100 =
  // 1100.
  EXPECT_EQ(r.pushLog, std::vector<std::string>({"order SIM0000003 NEW(2)", "trade SIM0000003",
                                                 "order SIM0000003 FILLED(4)", "position 00700 1100"}));
  ASSERT_EQ(r.pushedTrades.size(), 1u);
  EXPECT_EQ(r.pushedTrades[0].Price, 350.2);
  EXPECT_EQ(r.pushedTrades[0].Qty, 100);
  EXPECT_EQ(r.pushedOrders.back().TradeQty, 100);
  EXPECT_EQ(r.pushedOrders.back().RemainQty, 0);
  // Cash falls by 100 × 350.2 = 35020; DOUBLE_EQ tolerates rounding in that product.
  EXPECT_DOUBLE_EQ(hkdCash(), cashBefore - 100 * 350.2);
}

TEST_F(FrontSimTest, LimitOrdersFillAtTheReferencePriceOnlyWhenMarketable) {
  struct Case {
    Side side;
    double price;
    std::vector<std::string> states;  // after the order id
  };
  // With reference price 350.2 for 00700, a buy fills when its limit is at or above it and a sell
  // when its limit is at or below it. The last case shows that equality counts as marketable.
  const Case cases[] = {
      {Side::kBuy, 340, {"NEW(2)"}},
      {Side::kBuy, 360, {"NEW(2)", "trade", "FILLED(4)"}},
      {Side::kSell, 360, {"NEW(2)"}},
      {Side::kSell, 340, {"NEW(2)", "trade", "FILLED(4)"}},
      {Side::kBuy, 350.2, {"NEW(2)", "trade", "FILLED(4)"}},
  };
  ASSERT_EQ(login().errorId(), 0);
  for (const auto& c : cases) {
    // The cases share one session and one book, so each case reads pushes by its own order id.
    SCOPED_TRACE(std::string(sideText(Veko::code(c.side))) + " at " + number(c.price));
    const auto answer = insert(orderRequest(c.side, OrderType::kLimit, "00700", 10, c.price));
    ASSERT_EQ(answer.errorId(), 0);
    const std::string id = answer.errorMsg();
    sync();
    std::vector<std::string> expected;
    for (const auto& state : c.states) {
      // "trade" expands to "trade <id>"; every other state becomes "order <id> <state>".
      expected.push_back(state == "trade" ? "trade " + id : "order " + id + " " + state);
    }
    EXPECT_EQ(pushesOf(id), expected);
    for (const auto& trade : m_probe.received().pushedTrades) {
      if (fieldText(trade.OrdID) == id) {
        // Even at limit 360 or 340, the fill is at the reference price, not at the limit.
        EXPECT_EQ(trade.Price, 350.2);
      }
    }
  }
}

TEST_F(FrontSimTest, ModifyChangesPriceAndQuantityAndFillsOnceMarketable) {
  ASSERT_EQ(login().errorId(), 0);
  // A resting buy of 100 at 50 on 00005; its reference price is above 55, so the first modify
  // still rests.
  const auto placed = insert(orderRequest(Side::kBuy, OrderType::kLimit, "00005", 100, 50));
  ASSERT_EQ(placed.errorId(), 0);
  const std::string id = placed.errorMsg();

  auto resting = modifyRequest(id.c_str(), 200, 55);
  EXPECT_EQ(ask(&Received::updates, [&](TradeApi& a, int rid) { return a.reqOrderUpdate(rid, &resting); }),
            std::vector<Head>({Head{true, true, 0, id + " 00005"}}));
  sync();
  const OrderField replaced = m_probe.received().pushedOrders.back();
  EXPECT_EQ(replaced.Status, Veko::code(OrderStatus::kNew));
  // A replace keeps the status NEW and reports itself through ExecType.
  EXPECT_EQ(replaced.ExecType, Veko::code(ExecType::kReplaced));
  EXPECT_EQ(replaced.Qty, 200);
  EXPECT_EQ(replaced.Price, 55);

  auto marketable = modifyRequest(id.c_str(), 200, 70);
  EXPECT_EQ(ask(&Received::updates, [&](TradeApi& a, int rid) { return a.reqOrderUpdate(rid, &marketable); }),
            std::vector<Head>({Head{true, true, 0, id + " 00005"}}));
  sync();
  // Three NEW pushes: the insert and each of the two replaces. Only the second replace, at 70,
  // crosses the reference, and the fill then follows.
  EXPECT_EQ(pushesOf(id), std::vector<std::string>({"order " + id + " NEW(2)", "order " + id + " NEW(2)",
                                                    "order " + id + " NEW(2)", "trade " + id,
                                                    "order " + id + " FILLED(4)"}));
  // The fill is at 62.5, the reference price, not at the new limit of 70.
  EXPECT_EQ(m_probe.received().pushedTrades.back().Price, 62.5);
}

// The cancel echo carries the order's code, "00005", although the request sent none.
TEST_F(FrontSimTest, CancelEndsAnOpenOrderOnce) {
  ASSERT_EQ(login().errorId(), 0);
  auto cancel = cancelRequest("SIM0000002");
  const auto send = [&](TradeApi& a, int rid) { return a.reqOrderCancel(rid, &cancel); };
  EXPECT_EQ(ask(&Received::cancels, send), std::vector<Head>({Head{true, true, 0, "SIM0000002 00005"}}));
  sync();
  EXPECT_EQ(pushesOf("SIM0000002"), std::vector<std::string>({"order SIM0000002 CANCELED(5)"}));

  // A second cancel of the same order is refused with 20204, the same code as for a filled order.
  EXPECT_EQ(ask(&Received::cancels, send), std::vector<Head>({Head{true, true, 20204, "SIM0000002 00005"}}));
}

TEST_F(FrontSimTest, RefusedOrderRequestsEchoTheRequestAndChangeNothing) {
  using Ask = std::function<std::vector<Head>(FrontSimTest&)>;
  // mutable so that the captured copy can be passed as a non-const pointer.
  const auto inserting = [](OrderInsertField request) -> Ask {
    return [request](FrontSimTest& t) mutable {
      return t.ask(&Received::inserts, [&](TradeApi& a, int rid) { return a.reqOrderInsert(rid, &request); });
    };
  };
  const auto modifying = [](OrderUpdateField request) -> Ask {
    return [request](FrontSimTest& t) {
      return t.ask(&Received::updates, [&](TradeApi& a, int rid) { return a.reqOrderUpdate(rid, &request); });
    };
  };
  const auto canceling = [](OrderCancelField request) -> Ask {
    return [request](FrontSimTest& t) {
      return t.ask(&Received::cancels, [&](TradeApi& a, int rid) { return a.reqOrderCancel(rid, &request); });
    };
  };
  // Both take the request by value, so the shared buy below stays unchanged for the other cases.
  const auto withAccount = [](OrderInsertField r, const char* account) {
    copyText(r.Acct, account);
    return r;
  };
  const auto withUser = [](OrderInsertField r, const char* user) {
    copyText(r.User, user);
    return r;
  };
  // A valid resting buy of 100 at 340, used as the base for the account and user cases.
  const auto buy = orderRequest(Side::kBuy, OrderType::kLimit, "00700", 100, 340);
  struct Case {
    const char* name;
    Ask ask;
    int errorId;
  };
  // The limits follow from the demo book. 1e7 × 340 exceeds the cash. Selling 1001 exceeds the
  // 1000 shares held. SIM0000001 is filled and SIM0000002 is still open.
  const Case cases[] = {
      {"insert for another account", inserting(withAccount(buy, "OTHER")), 20005},
      {"insert for another user", inserting(withUser(buy, "mallory")), 20006},
      {"insert of quantity 0", inserting(orderRequest(Side::kBuy, OrderType::kLimit, "00700", 0, 340)),
       20105},
      {"insert of a negative quantity",
       inserting(orderRequest(Side::kBuy, OrderType::kMarket, "00700", -5, 0)), 20105},
      {"limit insert at price 0", inserting(orderRequest(Side::kBuy, OrderType::kLimit, "00700", 100, 0)),
       20106},
      {"buy beyond the cash", inserting(orderRequest(Side::kBuy, OrderType::kLimit, "00700", 1e7, 340)),
       20201},
      {"sell beyond the closeable quantity",
       inserting(orderRequest(Side::kSell, OrderType::kMarket, "00700", 1001, 0)), 20202},
      {"insert on an unknown exchange",
       inserting(orderRequest(Side::kBuy, OrderType::kLimit, "00700", 1, 1, static_cast<Exchange>(99))),
       20101},
      {"modify of an unknown order", modifying(modifyRequest("NOPE", 10, 10)), 20203},
      {"cancel of an unknown order", canceling(cancelRequest("NOPE")), 20203},
      {"modify of a filled order", modifying(modifyRequest("SIM0000001", 600, 10)), 20204},
      {"cancel of a filled order", canceling(cancelRequest("SIM0000001")), 20204},
      {"modify to quantity 0", modifying(modifyRequest("SIM0000002", 0, 50)), 20105},
      {"modify to limit price 0", modifying(modifyRequest("SIM0000002", 400, 0)), 20106},
      {"modify beyond the cash", modifying(modifyRequest("SIM0000002", 1e7, 50)), 20201},
  };
  ASSERT_EQ(login().errorId(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Snapshot of the book, the account balances and the push count, compared again after the
    // refusal.
    const auto ordersBefore = m_front->orders(kAccount).size();
    const auto accountsBefore = m_front->accounts(kAccount);
    const auto pushesBefore = m_probe.received().pushLog.size();

    const auto heads = c.ask(*this);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].last);
    EXPECT_TRUE(heads[0].hasRecord);
    EXPECT_EQ(heads[0].errorId, c.errorId);

    // After the barrier, any push the refused request had caused would already be in pushLog.
    sync();
    EXPECT_EQ(m_front->orders(kAccount).size(), ordersBefore);
    EXPECT_EQ(m_probe.received().pushLog.size(), pushesBefore);
    const auto accountsAfter = m_front->accounts(kAccount);
    ASSERT_EQ(accountsAfter.size(), accountsBefore.size());
    for (std::size_t i = 0; i < accountsAfter.size(); ++i) {
      // Compared by index, which assumes accounts() returns records in the same order each time.
      EXPECT_EQ(accountsAfter[i].Available, accountsBefore[i].Available);
    }
  }
}

// Msg100002 is not served by the front; it answers on the general error channel with 20901 rather
// than a typed reply.
TEST_F(FrontSimTest, ARequestTheFrontDoesNotServeGetsTheGeneralErrorReply) {
  ASSERT_EQ(login().errorId(), 0);
  Msg100002Request request{};
  const int rid = nextId();
  ASSERT_EQ(api().reqMsg100002(rid, &request), ApiResult::kOk);
  ASSERT_TRUE(m_probe.waitFor([&](const Received& r) { return hasLastAnswer(r.errors, rid); }));
  const auto errors = answersTo(m_probe.received().errors, rid);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].errorId(), 20901);
}

TEST_F(FrontSimTest, ANewReferencePriceFillsTheRestingOrdersItMakesMarketable) {
  ASSERT_EQ(login().errorId(), 0);
  // From these two steps, SIM0000002's limit lies from 49.5 up to below 51: at 51 it stays
  // resting, at 49.5 it fills.
  m_front->setReferencePrice(Veko::code(Exchange::kHKEX), "00005", 51);
  sync();
  EXPECT_TRUE(pushesOf("SIM0000002").empty());

  m_front->setReferencePrice(Veko::code(Exchange::kHKEX), "00005", 49.5);
  sync();
  EXPECT_EQ(pushesOf("SIM0000002"),
            std::vector<std::string>({"trade SIM0000002", "order SIM0000002 FILLED(4)"}));
  // The fill takes the new reference price, 49.5.
  EXPECT_EQ(m_probe.received().pushedTrades.back().Price, 49.5);
}

// ---- market activity ---------------------------------------------------------------------------

TEST_F(FrontSimTest, ActivityFillsARestingOrderInPartsThenWhollyWithConsistentPushes) {
  ASSERT_EQ(login().errorId(), 0);
  // The demo book's resting order would take some of the fills.
  auto demoOrder = cancelRequest("SIM0000002");
  ASSERT_EQ(ask(&Received::cancels, [&](TradeApi& a, int rid) { return a.reqOrderCancel(rid, &demoOrder); }),
            std::vector<Head>({Head{true, true, 0, "SIM0000002 00005"}}));
  const auto placed = insert(orderRequest(Side::kBuy, OrderType::kLimit, "00700", 1000, 300));
  ASSERT_EQ(placed.errorId(), 0);
  const std::string id = placed.errorMsg();

  int fills = 0;
  while (fills < 20 && m_front->stepActivity(1) == 1) ++fills;
  sync();
  EXPECT_GE(fills, 2);
  EXPECT_LE(fills, 10);

  // Each fill pushes the trade, the order with its quantities, the position.
  const Received r = m_probe.received();
  std::vector<std::string> expected = {"order SIM0000002 CANCELED(5)", "order " + id + " NEW(2)"};
  double traded = 0;
  for (const auto& trade : r.pushedTrades) {
    traded += trade.Qty;
    EXPECT_EQ(trade.Price, 300);
    expected.push_back("trade " + id);
    // The running total decides the status, e.g. fills of 400 and 600 give PARTIALLY_FILLED at 400
    // and FILLED at 1000.
    expected.push_back("order " + id + (traded < 1000 ? " PARTIALLY_FILLED(3)" : " FILLED(4)"));
    expected.push_back("position 00700 " + number(1000 + traded));
  }
  EXPECT_EQ(r.pushLog, expected);
  EXPECT_EQ(traded, 1000);
  ASSERT_EQ(r.pushedTrades.size(), static_cast<std::size_t>(fills));
  double soFar = 0;
  for (std::size_t i = 0; i < r.pushedTrades.size(); ++i) {
    soFar += r.pushedTrades[i].Qty;
    // The offset 2 skips the CANCELED push of SIM0000002 and the NEW push of the new order.
    const OrderField& order = r.pushedOrders.at(i + 2);
    EXPECT_EQ(order.TradeQty, soFar);
    EXPECT_EQ(order.RemainQty, 1000 - soFar);
    // Each position push adds the cumulative fill to the 1000 already held, e.g. 1400 after a
    // first fill of 400.
    EXPECT_EQ(r.pushedPositions.at(i).Vol, 1000 + soFar);
  }
  // The order's final state is read from the book itself, not only from the pushes.
  EXPECT_EQ(keyOf(m_front->orders(kAccount).back()), id + " t-1 FILLED(4)");
}

TEST_F(FrontSimTest, ActivityOnItsTimerKeepsToItsRate) {
  ASSERT_EQ(login().errorId(), 0);
  // 40 orders of 100: at least 80 fills.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(insert(orderRequest(Side::kBuy, OrderType::kLimit, "00700", 100, 10)).errorId(), 0);
  }
  sync();
  constexpr double kRate = 200;
  constexpr std::size_t kFills = 60;
  // Taken before the rate is switched on, so elapsed can only overstate the time and the bound
  // stays loose.
  const auto since = std::chrono::steady_clock::now();
  m_front->setActivity(kRate);
  ASSERT_TRUE(m_probe.waitFor([](const Received& r) { return r.pushedTrades.size() >= kFills; }));
  const std::size_t seen = m_probe.received().pushedTrades.size();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  m_front->setActivity(0);
  // Never ahead of the rate: each tick makes only the fills due by then. The
  // wait above bounds, generously, how far behind it may fall.
  EXPECT_LE(static_cast<double>(seen), kRate * elapsed + 1);
}

// ---- test hooks -------------------------------------------------------------------------------

TEST_F(FrontSimTest, PushesFromTheApiReachLoggedInSessionsOnly) {
  OrderField order{};
  copyText(order.Acct, kAccount);
  copyText(order.OrdID, "X1");
  order.Status = Veko::code(OrderStatus::kExpired);
  TradeField trade{};
  copyText(trade.OrdID, "X1");
  PositionField position{};
  copyText(position.Code, "TSLA");
  position.Vol = 7;

  // The return value counts the sessions reached: 0 before login, 1 afterwards.
  EXPECT_EQ(m_front->pushOrder(order), 0);
  ASSERT_EQ(login().errorId(), 0);
  EXPECT_EQ(m_front->pushOrder(order), 1);
  EXPECT_EQ(m_front->pushTrade(trade), 1);
  EXPECT_EQ(m_front->pushPosition(position), 1);
  sync();
  EXPECT_EQ(m_probe.received().pushLog,
            std::vector<std::string>({"order X1 EXPIRED(7)", "trade X1", "position TSLA 7"}));
}

TEST_F(FrontSimTest, DroppedRepliesStillChangeTheBookAndClearFaultsRestoresThem) {
  ASSERT_EQ(login().errorId(), 0);
  // Only insert replies are dropped; the order is still booked and its push still reaches the
  // client.
  m_front->dropReplies(MessageIDType::ReqOrderInsert);
  auto order = orderRequest(Side::kBuy, OrderType::kLimit, "00005", 100, 40);
  const int dropped = nextId();
  ASSERT_EQ(api().reqOrderInsert(dropped, &order), ApiResult::kOk);
  // Confirms that the front has handled the insert, so the empty answer list below really reflects
  // the dropped reply.
  ASSERT_TRUE(m_front->waitForRequests(MessageIDType::ReqOrderInsert, 1, kWait));
  sync();
  EXPECT_TRUE(answersTo(m_probe.received().inserts, dropped).empty());
  EXPECT_EQ(pushesOf("SIM0000003"), std::vector<std::string>({"order SIM0000003 NEW(2)"}));
  EXPECT_EQ(m_front->orders(kAccount).size(), 3u);

  m_front->clearFaults();
  // The earlier dropped insert used SIM0000003, so this one becomes SIM0000004; requestCount
  // includes the dropped request.
  EXPECT_EQ(insert(order).errorMsg(), "SIM0000004");
  EXPECT_EQ(m_front->requestCount(MessageIDType::ReqOrderInsert), 2);
}

TEST_F(FrontSimTest, ADelayedReplyIsHeldBackWhileLaterRequestsAreAnswered) {
  ASSERT_EQ(login().errorId(), 0);
  // A ten-minute delay on account replies; the sync that follows shows that later replies are not
  // held behind it.
  m_front->delayReplies(MessageIDType::ReqQryAccount, std::chrono::minutes(10));
  const auto query = queryFor<QryAccountField>(kAccount);
  const int held = nextId();
  ASSERT_EQ(api().reqQryAccount(held, &query), ApiResult::kOk);
  sync();
  EXPECT_TRUE(answersTo(m_probe.received().accounts, held).empty());

  m_front->clearFaults();
  // A short delay still delivers both demo positions.
  m_front->delayReplies(MessageIDType::ReqQryPosition, std::chrono::milliseconds(20));
  const auto positions = queryFor<QryPositionField>(kAccount);
  EXPECT_EQ(ask(&Received::positions, [&](TradeApi& a, int rid) { return a.reqQryPosition(rid, &positions); })
                .size(),
            2u);
}

TEST_F(FrontSimTest, CloseAllConnectionsDisconnectsTheClientWhichComesBack) {
  ASSERT_EQ(login().errorId(), 0);
  ASSERT_TRUE(m_front->waitForSessions(1, kWait));
  m_front->closeAllConnections();
  EXPECT_TRUE(m_probe.waitFor([](const Received& r) { return !r.disconnects.empty(); }));
  // The client reports reason -2 for this disconnect.
  EXPECT_EQ(m_probe.received().disconnects.front(), -2);
  EXPECT_TRUE(m_probe.waitFor([](const Received& r) { return r.connects >= 2; }));
  EXPECT_TRUE(m_front->waitForSessions(1, kWait));
  // The reconnected session starts logged out.
  EXPECT_EQ(m_front->loggedInCount(), 0);
}

TEST(FrontSimSessionsTest, BookPushesReachEverySessionOfTheAccountAndNoOther) {
  SimulatorConfig config;
  // Two users share kAccount and a third has its own account, so fan-out by account can be
  // checked.
  config.users = {{"demo", "demo", kAccount}, {"desk", "pw", kAccount}, {"other", "pw", "OTH001"}};
  Simulator front(config);
  ASSERT_TRUE(front.start());
  ClientProbe trader, desk, other;
  Client traderClient(trader, front.port()), deskClient(desk, front.port()), otherClient(other, front.port());
  for (ClientProbe* probe : {&trader, &desk, &other}) {
    ASSERT_TRUE(probe->waitFor([](const Received& r) { return r.connects >= 1; }));
  }
  // Each client keeps its own ids, so all three logins can use request id 1.
  ASSERT_EQ(loginAs(traderClient, trader, "demo", "demo", 1).errorId(), 0);
  ASSERT_EQ(loginAs(deskClient, desk, "desk", "pw", 1).errorId(), 0);
  ASSERT_EQ(loginAs(otherClient, other, "other", "pw", 1).errorId(), 0);
  EXPECT_EQ(front.loggedInCount(), 3);

  auto order = orderRequest(Side::kBuy, OrderType::kMarket, "00700", 10, 0);
  ASSERT_EQ(traderClient.api().reqOrderInsert(2, &order), ApiResult::kOk);
  ASSERT_TRUE(trader.waitFor([](const Received& r) { return hasLastAnswer(r.inserts, 2); }));
  const std::string id = answersTo(trader.received().inserts, 2).at(0).errorMsg();
  // 1010 is the demo holding of 1000 plus this buy of 10.
  const std::vector<std::string> expected = {"order " + id + " NEW(2)", "trade " + id,
                                             "order " + id + " FILLED(4)", "position 00700 1010"};
  // The desk session, logged in on the same account, gets the same pushes as the trader who placed
  // the order.
  EXPECT_TRUE(desk.waitFor([&](const Received& r) { return r.pushLog == expected; }));
  EXPECT_TRUE(trader.waitFor([&](const Received& r) { return r.pushLog == expected; }));

  // Anything meant for the other account would have left before this answer.
  const auto query = queryFor<QryTradeField>("OTH001");
  ASSERT_EQ(otherClient.api().reqQryTrade(2, &query), ApiResult::kOk);
  ASSERT_TRUE(other.waitFor([](const Received& r) { return hasLastAnswer(r.trades, 2); }));
  EXPECT_TRUE(other.received().pushLog.empty());
}

// ---- compression of the replies ------------------------------------------------------------------

class FrontSimCompressionTest : public FrontSimTest, public ::testing::WithParamInterface<int> {
 protected:
  // Replaces the default config, so SetUp starts a front that uses the parameter's compression
  // method for its replies.
  SimulatorConfig config() const override {
    SimulatorConfig c;
    c.compressionMethod = GetParam();
    return c;
  }
};

TEST_P(FrontSimCompressionTest, TheClientReadsEveryReplyMethod) {
  ASSERT_EQ(login().errorId(), 0);
  const auto query = queryFor<QryAccountField>(kAccount);
  EXPECT_EQ(
      ask(&Received::accounts, [&](TradeApi& a, int rid) { return a.reqQryAccount(rid, &query); }).size(),
      4u);
}

// Range(0, 7) runs methods 0 through 6, seven instances in all.
INSTANTIATE_TEST_SUITE_P(Methods, FrontSimCompressionTest, ::testing::Range(0, 7));

}  // namespace
}  // namespace frontsim_test
