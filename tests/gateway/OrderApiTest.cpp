// The order API against the simulated front: a client order id reaches the
// front at most once, every repeat is told the first outcome, an outcome
// left unknown becomes known, and every request is journalled first.

#include "OperatorHarness.h"

#include "TradeApi/protocol/FieldText.h"
#include "support/ChildProcess.h"

#include <set>

namespace Veko::Gateway::Test {
namespace {

std::string order(const std::string& clientOrderId, int qty = 100, double price = 300) {
  return R"({"client_order_id":")" + clientOrderId +
         R"(","exchange":"HKEX","symbol":"00700","side":"BUY","type":"Limit","qty":)" + std::to_string(qty) +
         R"(,"price":)" + std::to_string(price) + "}";
}

int inserts(OperatorGateway& gateway) {
  return gateway.front().requestCount(MessageIDType::ReqOrderInsert);
}

// The orders the front holds under a client order id.
std::size_t ordersOnTheFront(OperatorGateway& gateway, const std::string& clientOrderId) {
  std::size_t n = 0;
  for (const OrderField& order : gateway.front().orders("DEMO001")) n += fieldView(order.UserOrdID) == clientOrderId;
  return n;
}

TEST(OrderApi, TheSameIdSentTwiceAtOnceReachesTheFrontOnce) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  HttpResult answers[2];
  std::thread second([&] { answers[1] = gateway.send("POST", "/orders", order("twice")); });
  answers[0] = gateway.send("POST", "/orders", order("twice"));
  second.join();
  for (const HttpResult& answer : answers) {
    EXPECT_EQ(statusOf(answer), 201) << answer.body;
    EXPECT_EQ(parseJson(answer.body).get<std::string>("state"), "accepted");
  }
  EXPECT_EQ(answers[0].body, answers[1].body);
  // Exactly one of them is the repeat.
  EXPECT_NE(headerOf(answers[0], "Idempotent-Replayed"), headerOf(answers[1], "Idempotent-Replayed"));
  EXPECT_EQ(inserts(gateway), 1);

  // Later repeats answer the same, and send nothing.
  const HttpResult later = gateway.send("POST", "/orders", order("twice"));
  EXPECT_EQ(later.body, answers[0].body);
  EXPECT_EQ(headerOf(later, "Idempotent-Replayed"), "true");
  EXPECT_EQ(inserts(gateway), 1);
  EXPECT_EQ(ordersOnTheFront(gateway, "twice"), 1u);
}

TEST(OrderApi, AnUnknownOutcomeBecomesKnownWithoutASecondOrder) {
  OperatorOptions options;
  options.gateway.settings.answerTimeout = std::chrono::milliseconds(300);
  OperatorGateway gateway(options);
  ASSERT_TRUE(gateway.waitReady());
  gateway.front().delayReplies(MessageIDType::ReqOrderInsert, std::chrono::milliseconds(1500));
  const HttpResult unknown = gateway.send("POST", "/orders", order("slow-1"));
  EXPECT_EQ(statusOf(unknown), 202);
  EXPECT_EQ(unknown.body, R"({"client_order_id":"slow-1","state":"unknown"})");
  EXPECT_EQ(statusOf(gateway.send("POST", "/orders", order("slow-1"))), 202);

  // The front acts at last: the retry learns the outcome, the same order.
  HttpResult known;
  ASSERT_TRUE(eventually([&] {
    known = gateway.send("POST", "/orders", order("slow-1"));
    return statusOf(known) == 201;
  }));
  const std::string orderId = parseJson(known.body).get<std::string>("order_id");
  EXPECT_FALSE(orderId.empty());
  EXPECT_EQ(inserts(gateway), 1);
  EXPECT_EQ(ordersOnTheFront(gateway, "slow-1"), 1u);
  const auto byId = parseJson(gateway.get("/orders?client_order_id=slow-1").body);
  EXPECT_EQ(byId.get<std::string>("state"), "accepted");
  // JSON arrays parse into the property tree with empty keys, so the empty segment in
  // "orders..order_id" selects the first order listed for this client order id.
  EXPECT_EQ(byId.get<std::string>("orders..order_id"), orderId);
}

TEST(OrderApi, ARefusalIsRepeatedWithoutSendingAgain) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const std::string big = order("big-1", 100000000, 400000);
  const HttpResult refused = gateway.send("POST", "/orders", big);
  EXPECT_EQ(statusOf(refused), 409);
  EXPECT_EQ(headerOf(refused, "Content-Type"), "application/problem+json");
  const auto problem = parseJson(refused.body);
  EXPECT_EQ(problem.get<std::string>("state"), "rejected");
  EXPECT_EQ(problem.get<std::string>("error_id"), "20201");
  EXPECT_EQ(problem.get<std::string>("error_msg"), "Insufficient cash");

  const HttpResult repeated = gateway.send("POST", "/orders", big);
  EXPECT_EQ(statusOf(repeated), 409);
  // The repeat must return the stored refusal byte for byte and carry the replay header, and the
  // insert count stays at one.
  EXPECT_EQ(repeated.body, refused.body);
  EXPECT_EQ(headerOf(repeated, "Idempotent-Replayed"), "true");
  EXPECT_EQ(inserts(gateway), 1);
  // Other fields under the same id: refused, nothing sent.
  const HttpResult other = gateway.send("POST", "/orders", order("big-1", 1, 1));
  // Reusing a client order id with different fields is a conflict of content. It gets 422 before
  // anything is journalled or sent, so the count of inserts does not move.
  EXPECT_EQ(statusOf(other), 422);
  EXPECT_EQ(inserts(gateway), 1);
  // The refusal is on the stream's record like any refused insert.
  EXPECT_EQ(parseJson(gateway.get("/orders?client_order_id=big-1").body).get<std::string>("orders..status"), "ERROR");
}

TEST(OrderApi, InvalidRequestsSendNothing) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  struct Case {
    std::string body;
    int status;
    const char* errorId;  // nullptr: none
  };
  // Cases expecting 400 fail before any order fields are checked, so their error_id is not
  // compared. The first five are: text that is not JSON, a body without an id, an empty id, a
  // 34-character id and an id with a non-ASCII character. The 422 cases are well-formed but fail
  // field checks, and each of them but the allow_eth case names the error id the gateway must
  // report.
  const Case cases[] = {
      {"not json", 400, nullptr},
      {R"({"exchange":"HKEX"})", 400, nullptr},
      {R"({"client_order_id":"","exchange":"HKEX"})", 400, nullptr},
      {R"({"client_order_id":"0123456789012345678901234567890123"})", 400, nullptr},
      {R"({"client_order_id":"a\u00e9"})", 400, nullptr},
      {R"({"client_order_id":"v-1","exchange":"hkex","symbol":"00700"})", 422, "1009"},
      {R"({"client_order_id":"v-1","exchange":"HKEX","symbol":"00700","side":"BUY","qty":0})", 422, "1003"},
      {R"({"client_order_id":"v-1","exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Limit"})", 422,
       "1002"},
      {R"({"client_order_id":"v-1","exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Market","allow_eth":"YES"})",
       422, nullptr},
      // An id the account used outside the order API.
      {order("demo-1"), 409, nullptr},
  };
  // Every case, whatever its status, must come back as a problem document.
  for (const Case& c : cases) {
    const HttpResult answer = gateway.send("POST", "/orders", c.body);
    EXPECT_EQ(statusOf(answer), c.status) << c.body << "\n" << answer.body;
    EXPECT_EQ(headerOf(answer, "Content-Type"), "application/problem+json") << c.body;
    if (c.errorId != nullptr) {
      EXPECT_EQ(parseJson(answer.body).get<std::string>("error_id"), c.errorId) << c.body;
    }
  }
  // Zero inserts after all cases proves that no rejected request reached the front, including the
  // ones that reused v-1.
  EXPECT_EQ(inserts(gateway), 0);
  // A corrected request under the same id goes out: nothing was used up.
  EXPECT_EQ(statusOf(gateway.send("POST", "/orders", order("v-1"))), 201);
}

// The first part lives in its own scope, so that gateway is destroyed before the second one
// starts.
TEST(OrderApi, NothingIsSentWhenNotReadyOrTheJournalCannotBeWritten) {
  {
    OperatorOptions refused;
    refused.gateway.refuseLogins = true;
    // waitReady is not called here because logins are refused and the gateway never becomes ready.
    // The request has to be answered 503 at once.
    OperatorGateway gateway(refused);
    const HttpResult answer = gateway.send("POST", "/orders", order("nr-1"));
    EXPECT_EQ(statusOf(answer), 503);
    EXPECT_EQ(parseJson(answer.body).get<std::string>("error_id"), "1");
  }
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  ASSERT_EQ(statusOf(gateway.send("POST", "/orders", order("j-1"))), 201);
  // The journal's file goes away under the running gateway.
  std::remove(gateway.dir().file("orders.db").c_str());
  const HttpResult answer = gateway.send("POST", "/orders", order("j-2"));
  EXPECT_EQ(statusOf(answer), 503) << answer.body;
  // The detail text has to mention the journal so an operator can tell this 503 from the not-ready
  // one above.
  EXPECT_NE(parseJson(answer.body).get<std::string>("detail").find("journal"), std::string::npos) << answer.body;
  EXPECT_EQ(inserts(gateway), 1);
}

TEST(OrderApi, CancelAndModifyAnswerTheFrontsOutcome) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const auto placed = parseJson(gateway.send("POST", "/orders", order("cm-1")).body);
  const std::string orderId = placed.get<std::string>("order_id");
  // The order appears under its front order id only once the gateway has learnt it, so this polls
  // instead of reading once.
  ASSERT_TRUE(eventually([&] { return statusOf(gateway.get("/orders/" + orderId)) == 200; }));
  const auto shown = parseJson(gateway.get("/orders/" + orderId).body);
  EXPECT_EQ(shown.get<std::string>("clord_id"), "cm-1");
  EXPECT_EQ(shown.get<std::string>("qty"), "100");

  // A modify echoes the order id and the accepted state rather than the new fields.
  const HttpResult modified = gateway.send("PATCH", "/orders/" + orderId, R"({"qty":200,"price":301})");
  EXPECT_EQ(statusOf(modified), 200) << modified.body;
  EXPECT_EQ(modified.body, R"({"order_id":")" + orderId + R"(","state":"accepted"})");
  // A quantity of zero fails validation on modify just as it does on insert.
  EXPECT_EQ(statusOf(gateway.send("PATCH", "/orders/" + orderId, R"({"qty":0})")), 422);
  const HttpResult cancelled = gateway.send("DELETE", "/orders/" + orderId, "");
  EXPECT_EQ(statusOf(cancelled), 200) << cancelled.body;
  EXPECT_EQ(statusOf(gateway.send("DELETE", "/orders/NOPE", "")), 404);
  // SIM0000001 is filled: nothing to cancel.
  const HttpResult final = gateway.send("DELETE", "/orders/SIM0000001", "");
  // A cancel the front refuses comes back as 409 with the front's error id passed through.
  EXPECT_EQ(statusOf(final), 409);
  EXPECT_EQ(parseJson(final.body).get<std::string>("error_id"), "3007");
}

// Pages walk the orders newest first, each once, while the book changes.
TEST(OrderApi, PagesWalkEveryOrderOnce) {
  OperatorOptions options;
  // With the demo book off, the front holds only the orders seeded below, so the counts are exact.
  options.gateway.demoBook = false;
  OperatorGateway gateway(options);
  // One record is reused for every order and only the changing fields are overwritten each time
  // round the loop.
  OrderField seeded{};
  Veko::copyText(seeded.Acct, "DEMO001");
  seeded.Exch = 1;
  Veko::copyText(seeded.Code, "00700");
  seeded.InsertDate = 20261213;
  constexpr int kOrders = 2500;
  for (int i = 0; i < kOrders; ++i) {
    char id[21];
    // Zero padding makes string order match numeric order, so P0000009 sorts before P0000010. The
    // sortedness check below depends on this.
    std::snprintf(id, sizeof(id), "P%07d", i);
    Veko::copyText(seeded.OrdID, id);
    seeded.InsertTime = 90000 + i / 7;  // several orders share a second
    seeded.Status = i % 3 == 0 ? 4 : 2;  // FILLED or NEW
    gateway.front().putOrder(seeded);
  }
  // Loaded by a synchronisation of their own.
  ASSERT_TRUE(gateway.waitReady());
  // Dropping the connections makes the gateway reconnect and synchronise again, and that
  // synchronisation loads the orders put on the front after the first one. The wait ends when
  // health reports ready and all 2500 cached.
  gateway.front().closeAllConnections();
  ASSERT_TRUE(eventually([&] {
    const auto health = parseJson(gateway.get("/health").body);
    return health.get<std::string>("status", "") == "ready" && health.get<int>("cache.orders", 0) == kOrders;
  }));

  // Each filter is walked from the start with its own cursor.
  for (const std::string status : {"all", "open", "done"}) {
    std::vector<std::string> walked;
    std::string after;
    // At 1000 per page, 2500 orders need three pages, so ten is only a bound against a cursor that
    // never ends.
    for (int page = 0; page < 10; ++page) {
      const auto answer = parseJson(gateway.get("/orders?status=" + status + "&limit=1000" +
                                                (after.empty() ? "" : "&after=" + after))
                                        .body);
      for (const auto& [key, element] : answer.get_child("orders")) {
        walked.push_back(element.get<std::string>("order_id"));
        const std::string shown = element.get<std::string>("status");
        if (status != "all") {
          EXPECT_EQ(shown == "FILLED" || shown == "CANCELED", status == "done") << status;
        }
      }
      // The cursor for the next page comes from the answer. When it is missing, empty or "null",
      // the walk is complete.
      after = answer.get<std::string>("next", "");
      if (after.empty() || after == "null") break;
      // An order that changes meanwhile keeps its place.
      seeded.Status = 5;
      seeded.InsertTime = 90000;
      Veko::copyText(seeded.OrdID, "P0000003");
      gateway.front().pushOrder(seeded);
    }
    // A set smaller than the list would mean some order id was returned twice.
    const std::set<std::string> distinct(walked.begin(), walked.end());
    EXPECT_EQ(distinct.size(), walked.size()) << status;
    // Indices divisible by three were seeded FILLED, which gives 834 of 2500, so done expects 834
    // and open 1666. The tolerance of one allows for P0000003's status changing during the walk.
    const std::size_t expected = status == "all" ? kOrders : status == "done" ? (kOrders + 2) / 3 : kOrders - (kOrders + 2) / 3;
    EXPECT_NEAR(static_cast<double>(walked.size()), static_cast<double>(expected), 1) << status;
    // Ascending when read backwards means the ids came newest, that is largest, first.
    EXPECT_TRUE(std::is_sorted(walked.rbegin(), walked.rend())) << status;  // newest (largest) first
  }
  // A limit above 1000, an unknown status and an unknown cursor are each refused with 400 rather
  // than ignored.
  EXPECT_EQ(statusOf(gateway.get("/orders?limit=1001")), 400);
  EXPECT_EQ(statusOf(gateway.get("/orders?status=working")), 400);
  EXPECT_EQ(statusOf(gateway.get("/orders?after=NOPE")), 400);
}

TEST(OrderApi, TheJournalKeepsTheDaysRequestsAndOutcomes) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  ASSERT_EQ(statusOf(gateway.send("POST", "/orders", order("jd-1"))), 201);
  std::time_t now = std::time(nullptr);
  char today[9];
  // The date is today's in UTC as eight digits. The ninth byte holds the terminator that strftime
  // writes.
  std::strftime(today, sizeof(today), "%Y%m%d", std::gmtime(&now));
  const auto day = parseJson(gateway.get(std::string("/journal?date=") + today).body);
  bool found = false;
  // Only the request for jd-1 is checked, since the journal for the day may hold other entries.
  for (const auto& [key, request] : day.get_child("requests")) {
    if (request.get<std::string>("client_order_id") != "jd-1") continue;
    found = true;
    EXPECT_EQ(request.get<std::string>("operation"), "insert");
    EXPECT_EQ(request.get<std::string>("outcomes..state"), "accepted");
    EXPECT_EQ(request.get<std::string>("outcomes..http_status"), "201");
  }
  EXPECT_TRUE(found);
  // A date whose month and day cannot exist is refused with 400.
  EXPECT_EQ(statusOf(gateway.get("/journal?date=20261399")), 400);
}

// The gateway dies between journalling an order and sending it. After the
// restart the id is unknown, never sent: the client decides.
TEST(OrderApi, ACrashBetweenJournalAndSendLeavesTheIdUnknownAndUnsent) {
  // This test runs its own front and gateway process instead of the harness, so it can kill the
  // gateway and start it again on the same directory.
  Veko::FrontSim::Simulator front;
  ASSERT_TRUE(front.start());
  Veko::Test::TempDir dir("gateway-crash");
  const std::uint16_t httpPort = Veko::Test::freeLoopbackPort();
  const std::uint16_t operatorPort = Veko::Test::freeLoopbackPort();
  // The configuration points the gateway at the simulator's port and at the two free loopback
  // ports, one for HTTP and one for operator requests.
  dir.write("config.xml",
            "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:" + std::to_string(httpPort) +
                "\"/></APP><TradeAPI><item key=\"host\" value=\"tcp://127.0.0.1:" + std::to_string(front.port()) +
                "\"/><item key=\"userID\" value=\"demo\"/><item key=\"passwd\" value=\"demo\"/>"
                "<item key=\"accountID\" value=\"DEMO001\"/></TradeAPI><Operator><item key=\"listenAddr\" "
                "value=\"tcp://127.0.0.1:" +
                std::to_string(operatorPort) + "\"/></Operator></configure>");
  // Readiness means a raw GET /health on the operator port whose status line starts with "HTTP/1.1
  // 200". rfind from position zero is a prefix test.
  const auto healthy = [&] {
    RawHttpClient probe(operatorPort);
    return probe.connected() && probe.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
           probe.readResponse().rfind("HTTP/1.1 200", 0) == 0;
  };
  const std::vector<std::string> gateway = {GATEWAY_BIN_DIR "/rest-gateway"};
  {
    // The environment variable asks the child to die right after journalling, so the order is
    // recorded but never sent. Its standard error goes to first.log for the failure message.
    Veko::Test::ChildProcess crashing(gateway, dir.path(), Veko::Test::ChildStream::discard(),
                                      Veko::Test::ChildStream::file(dir.file("first.log")),
                                      {"GATEWAY_TEST_CRASH_AFTER_JOURNAL=1"});
    ASSERT_TRUE(eventually(healthy)) << dir.read("first.log");
    operatorRequest(operatorPort, "POST", "/orders", order("crash-1"));
    EXPECT_EQ(crashing.wait(), -1000);  // killed
  }
  // The restart uses the same directory, so it reads the journal the crashed process left behind.
  Veko::Test::ChildProcess restarted(gateway, dir.path(), Veko::Test::ChildStream::discard(),
                                     Veko::Test::ChildStream::file(dir.file("second.log")));
  ASSERT_TRUE(eventually(healthy)) << dir.read("second.log");
  const HttpResult retry = operatorRequest(operatorPort, "POST", "/orders", order("crash-1"));
  // The journal shows crash-1 as started but has no outcome for it. The retry is therefore
  // answered unknown and not sent again, and the front's insert count stays zero.
  EXPECT_EQ(statusOf(retry), 202) << retry.body;
  EXPECT_EQ(parseJson(retry.body).get<std::string>("state"), "unknown");
  EXPECT_EQ(front.requestCount(MessageIDType::ReqOrderInsert), 0);
  // Other ids go out as usual.
  EXPECT_EQ(statusOf(operatorRequest(operatorPort, "POST", "/orders", order("crash-2"))), 201);
  // Only crash-2 reached the front.
  EXPECT_EQ(front.requestCount(MessageIDType::ReqOrderInsert), 1);
}

}  // namespace
}  // namespace Veko::Gateway::Test
