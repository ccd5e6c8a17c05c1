// The order endpoints against the simulated front: validation answers,
// orders that go through, refusals, silence and late answers.

#include "GatewayHarness.h"

#include <atomic>

namespace Veko::Gateway::Test {
namespace {

// Returns the string under `key` from the JSON body, or the literal "<missing>" when the key is
// absent, so a test can tell an absent field from an empty one; the error_msg "" and order_id ""
// checks rely on this.
std::string field(const HttpResult& result, const std::string& key) {
  return parseJson(result.body).get<std::string>(key, "<missing>");
}

// A well-formed limit buy that passes every gateway check. Its price of 300 is far below the
// 500000.01 that the validation cases refuse. Several tests send it unchanged.
const char* const kLimitBuy =
    R"({"clord_id":"c-1","exchange":"HKEX","symbol":"00700","side":"BUY","qty":100,"type":"Limit","price":300})";

TEST(GatewayOrders, ValidationErrorsReachTheClientExactly) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  struct Case {
    const char* path;
    const char* body;
    int id;
    const char* message;
  };
  // Each body breaks at least one rule, and the expected id is the first check that fails, in the
  // order exchange, symbol, side, open_close, qty, tif, type, price. For example, "hkex" gives
  // 1009 although side "B" is also wrong, and modify with price -1 gives 1002 before its qty is
  // looked at. Cancel answers 3002 for an unknown id or no id at all. It answers 3007 for
  // SIM0000001, an id the gateway does know, because of that order's status.
  const Case cases[] = {
      {"/order/insert", R"({"exchange":"hkex","symbol":"A","side":"B"})", 1009, "Invalid ExchangeID"},
      {"/order/insert", R"({"exchange":"HKEX","side":"B"})", 1008, "Invalid Symbol"},
      {"/order/insert", R"({"exchange":"HKEX","symbol":"A","side":"B"})", 1004, "Invalid Side"},
      {"/order/insert", R"({"exchange":"HKEX","symbol":"A","side":"BUY","open_close":"X"})", 1006,
       "Invalid OpenClose"},
      {"/order/insert", R"({"exchange":"HKEX","symbol":"A","side":"BUY","qty":0})", 1003, "Invalid Qty"},
      {"/order/insert", R"({"exchange":"HKEX","symbol":"A","side":"BUY","qty":1,"tif":"GTC"})", 1007,
       "Invalid TimeInForce"},
      {"/order/insert", R"({"exchange":"HKEX","symbol":"A","side":"BUY","qty":1,"type":"Stop"})", 1005,
       "Invalid OrderType"},
      {"/order/insert",
       R"({"exchange":"HKEX","symbol":"A","side":"BUY","qty":1,"type":"Limit","price":500000.01})", 1002,
       "Invalid Price"},
      {"/order/modify", R"({"order_id":"SIM0000002","price":-1,"qty":1})", 1002, "Invalid Price"},
      {"/order/modify", R"({"order_id":"SIM0000002","price":1,"qty":0})", 1003, "Invalid Qty"},
      {"/order/cancel", R"({"order_id":"NOPE"})", 3002, "Unknown Order"},
      {"/order/cancel", R"({})", 3002, "Unknown Order"},
      {"/order/cancel", R"({"order_id":"SIM0000001"})", 3007, "Cannot Cancel In Current OrderStatus"},
  };
  for (const Case& c : cases) {
    // The whole body is compared, so both the numeric id and the message text must match exactly.
    // The path and body are streamed so that a failure names its case.
    EXPECT_EQ(gateway.post(c.path, c.body).body, errorBody(c.id, c.message)) << c.path << " " << c.body;
  }
  // None of them reached the front.
  EXPECT_EQ(gateway.front().requestCount(MessageIDType::ReqOrderInsert), 0);
  EXPECT_EQ(gateway.front().requestCount(MessageIDType::ReqOrderUpdate), 0);
  EXPECT_EQ(gateway.front().requestCount(MessageIDType::ReqOrderCancel), 0);
}

TEST(GatewayOrders, InsertModifyAndCancelGoThrough) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());

  const HttpResult inserted = gateway.post("/order/insert", kLimitBuy);
  EXPECT_EQ(field(inserted, "error_id"), "0");
  EXPECT_EQ(field(inserted, "error_msg"), "");
  const std::string orderId = field(inserted, "order_id");
  ASSERT_FALSE(orderId.empty());
  // "<missing>" here would mean the answer had no order_id field at all, which the empty() check
  // above cannot catch.
  ASSERT_NE(orderId, "<missing>");

  // The order push brings it into the cache that cancel consults.
  const std::string byId = R"({"order_id":")" + orderId + R"("})";
  // A successful query body carries no error_id field, so "<missing>" means the order was found.
  // The condition is passed to eventually because the push can arrive after the insert answer.
  ASSERT_TRUE(
      eventually([&] { return field(gateway.post("/query/order", byId), "error_id") == "<missing>"; }));

  const HttpResult modified =
      gateway.post("/order/modify", R"({"order_id":")" + orderId + R"(","price":"301.5","qty":"200"})");
  // The exact body pins the answer layout: four-space indent, keys in the order error_id,
  // error_msg, order_id, and a trailing newline.
  EXPECT_EQ(modified.body, "{\n    \"error_id\": \"0\",\n    \"error_msg\": \"\",\n    \"order_id\": \"" +
                               orderId + "\"\n}\n");

  const HttpResult cancelled = gateway.post("/order/cancel", byId);
  EXPECT_EQ(field(cancelled, "error_id"), "0");
  EXPECT_EQ(field(cancelled, "order_id"), orderId);
  // The cancel answer comes before the status change, so the test waits until the one order with
  // this id reads CANCELED.
  EXPECT_TRUE(eventually([&] {
    const auto orders = parseJson(gateway.post("/query/order", byId).body).get_child("orders");
    return orders.size() == 1 && orders.front().second.get<std::string>("status") == "CANCELED";
  }));
}

TEST(GatewayOrders, RejectedInsertsAreKeptUnderTheirClientOrderId) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  // The qty of 100000000 passes the gateway's own checks, so only the front's refusal produces the
  // error.
  const std::string huge =
      R"({"clord_id":"big","exchange":"HKEX","symbol":"00700","side":"BUY","qty":100000000,"type":"Limit","price":300})";
  std::string errorId;
  // The same clord_id is sent twice so the query can show that both refusals are kept as separate
  // entries.
  for (int i = 0; i < 2; ++i) {
    const HttpResult refused = gateway.post("/order/insert", huge);
    errorId = field(refused, "error_id");
    EXPECT_NE(errorId, "0");
    EXPECT_NE(field(refused, "error_msg"), "");
    EXPECT_EQ(field(refused, "order_id"), "");
  }

  const auto rejected = parseJson(gateway.post("/query/order", R"({"clord_id":"big"})").body);
  // Both refusals are returned for clord_id "big". Each carries the front's error id, since
  // errorId comes from the last attempt and every entry must match it.
  ASSERT_EQ(rejected.get_child("orders").size(), 2u);
  for (const auto& [key, order] : rejected.get_child("orders")) {
    EXPECT_EQ(order.get<std::string>("status"), "ERROR");
    EXPECT_EQ(order.get<std::string>("error_id"), errorId);
    EXPECT_EQ(order.get<std::string>("order_id"), "");
    EXPECT_EQ(order.get<std::string>("qty"), "100000000");
  }
  // Cached orders first, then the refused ones; cancel does not know them.
  const auto all = parseJson(gateway.post("/query/order", "{}").body).get_child("orders");
  // Four entries: the two refused inserts plus two orders already in the cache, with the refused
  // ones last.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.back().second.get<std::string>("clord_id"), "big");
  // Passing the client order id as order_id finds nothing, because the refused entries have an
  // empty order_id.
  EXPECT_EQ(gateway.post("/order/cancel", R"({"order_id":"big"})").body, errorBody(3002, "Unknown Order"));
}

// Default options with only the answer time limit replaced.
GatewayOptions withAnswerTimeout(std::chrono::milliseconds limit) {
  GatewayOptions options;
  options.settings.answerTimeout = limit;
  return options;
}

TEST(GatewayOrders, SilentFrontAnswersReqTimeoutWithoutOrderId) {
  RunningGateway gateway(withAnswerTimeout(300ms));
  ASSERT_TRUE(gateway.waitReady());
  // All three order requests still reach the front, but no reply ever comes back. Each post
  // therefore waits out the 300 ms limit and gets error 14 with no order_id. Because the cancel is
  // not refused with 3002 or 3007, SIM0000002 must be a known, cancellable order.
  gateway.front().dropReplies(MessageIDType::ReqOrderInsert);
  gateway.front().dropReplies(MessageIDType::ReqOrderUpdate);
  gateway.front().dropReplies(MessageIDType::ReqOrderCancel);
  const std::string timeout = errorBody(14, "Req Timeout");
  EXPECT_EQ(gateway.post("/order/insert", kLimitBuy).body, timeout);
  EXPECT_EQ(gateway.post("/order/modify", R"({"order_id":"SIM0000002","qty":1})").body, timeout);
  EXPECT_EQ(gateway.post("/order/cancel", R"({"order_id":"SIM0000002"})").body, timeout);
}

TEST(GatewayOrders, LateAnswerIsLoggedOnceAndDropped) {
  RunningGateway gateway(withAnswerTimeout(1000ms));
  ASSERT_TRUE(gateway.waitReady());
  // The 2500 ms delay outruns the 1000 ms limit. The client gets its timeout first, and the reply
  // lands about 1.5 s later with no pending entry left for it.
  gateway.front().delayReplies(MessageIDType::ReqOrderInsert, std::chrono::milliseconds(2500));
  EXPECT_EQ(gateway.post("/order/insert", kLimitBuy).body, errorBody(14, "Req Timeout"));

  // The first request id handed out is 1.
  const std::string warning =
      "onRspOrderInsert, not found in m_AsyncReqsForOrder [rid|1] [Account|DEMO001] [Symbol|00700]";
  // The full log is dumped if the warning never shows.
  ASSERT_TRUE(eventually([&] { return gateway.log().count(log4cxx::Level::getWarn(), warning) > 0; }))
      << gateway.log().dump();
  // A later request is not confused with the late one.
  gateway.front().clearFaults();
  // This insert gets request id 2 and must be answered normally. The counts below then show that
  // its reply matched its own entry and raised no second warning.
  EXPECT_EQ(field(gateway.post("/order/insert", kLimitBuy), "error_id"), "0");
  EXPECT_EQ(gateway.log().count(log4cxx::Level::getWarn(), warning), 1);
  EXPECT_EQ(gateway.log().countStartingWith(log4cxx::Level::getWarn(), "onRspOrderInsert"), 1);
}

TEST(GatewayOrders, PendingOrdersDoNotHoldTheHttpWorkers) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  gateway.front().dropReplies(MessageIDType::ReqOrderInsert);

  // More waiting orders than the server has workers.
  constexpr int kWaiting = 7;
  std::atomic<int> answered{0};
  std::vector<std::string> bodies(kWaiting);
  std::vector<std::thread> clients;
  for (int i = 0; i < kWaiting; ++i) {
    clients.emplace_back([&, i] {
      RawHttpClient client(gateway.port());
      bodies[i] = roundTrip(client, httpRequest("POST", "/order/insert", kLimitBuy)).body;
      ++answered;
    });
  }
  // Waiting until the front has seen all 7 inserts ensures every one of them is pending before the
  // query is sent.
  ASSERT_TRUE(gateway.front().waitForRequests(MessageIDType::ReqOrderInsert, kWaiting, kSoon));

  const HttpResult positions = gateway.post("/query/position", "{}");
  // The position query is answered while the inserts are still pending, so waiting orders do not
  // occupy the workers that serve other requests.
  EXPECT_EQ(parseJson(positions.body).get_child("positions").size(), 2u);
  // Answered while every order still waits for its time limit.
  EXPECT_EQ(answered.load(), 0);

  // Only after every client has joined are the bodies read. Each must be the timeout answer.
  for (auto& client : clients) client.join();
  for (const std::string& body : bodies) EXPECT_EQ(body, errorBody(14, "Req Timeout"));
}

}  // namespace
}  // namespace Veko::Gateway::Test
