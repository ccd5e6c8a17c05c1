// The trading session under the endpoints: losing the connection closes
// them, the next login and synchronisation open them again, and the caches
// survive in between.

#include "GatewayHarness.h"

namespace Veko::Gateway::Test {
namespace {

TEST(GatewaySession, ReconnectClosesTheEndpointsUntilSynchronisedAgain) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  auto& front = gateway.front();
  EXPECT_EQ(gateway.log().count(log4cxx::Level::getInfo(),
                                "Talvane's RestAPI(v2021-04-09) is ready, listen tcp://127.0.0.1:0"),
            1);

  // The book empties behind the gateway's back and the next login is refused,
  // so the gateway stays between sessions long enough to be asked.
  front.clearAccount("DEMO001");
  front.refuseLogins(true);
  front.closeAllConnections();
  ASSERT_TRUE(eventually(
      [&] { return gateway.log().count(log4cxx::Level::getInfo(), "连接Talvane交易系统失败：-2") >= 1; }));
  EXPECT_FALSE(gateway.service().isReady());
  ASSERT_TRUE(front.waitForRequests(MessageIDType::ReqUserLogin, 2, kSoon));
  EXPECT_EQ(gateway.post("/query/order", "{}").body, notReadyBody());
  EXPECT_EQ(gateway.post("/order/insert", R"({"exchange":"HKEX"})").body, notReadyBody());

  front.refuseLogins(false);
  front.closeAllConnections();
  ASSERT_TRUE(front.waitForRequests(MessageIDType::ReqQryTrade, 2, kSoon));
  ASSERT_TRUE(gateway.waitReady());
  EXPECT_EQ(gateway.log().count(log4cxx::Level::getInfo(), "[demo]登入Talvane交易系统OK, 开始同步数据......"),
            2);
  EXPECT_EQ(front.requestCount(MessageIDType::ReqQryAccount), 2);
  EXPECT_EQ(front.requestCount(MessageIDType::ReqQryPosition), 2);
  EXPECT_EQ(front.requestCount(MessageIDType::ReqQryOrder), 2);

  // Gone from the front, still in the gateway's caches.
  const auto orders = parseJson(gateway.post("/query/order", "{}").body).get_child("orders");
  EXPECT_EQ(orders.size(), 2u);
  EXPECT_EQ(gateway.post("/query/trade", R"({"order_id":"SIM0000001"})").body.find("\"trades\": \"\""),
            std::string::npos);
}

TEST(GatewaySession, StopReleasesTheTradingClientLast) {
  auto gateway = std::make_unique<RunningGateway>();
  ASSERT_TRUE(gateway->waitReady());
  // Requests keep arriving while the service stops; none may touch the
  // released client (the process would crash) and each gets an answer or a
  // closed connection.
  std::atomic<bool> stop{false};
  const std::uint16_t port = gateway->port();
  std::thread load([&] {
    while (!stop) {
      RawHttpClient client(port);
      if (!client.connected()) continue;
      roundTrip(client, httpRequest("POST", "/order/modify", R"({"order_id":"SIM0000002","qty":1})"));
    }
  });
  std::this_thread::sleep_for(50ms);
  gateway.reset();
  stop = true;
  load.join();
}

TEST(GatewaySession, StopDoesNotWaitForAnswersStillAwaited) {
  GatewayOptions options;
  options.settings.answerTimeout = std::chrono::minutes(2);
  auto gateway = std::make_unique<RunningGateway>(options);
  ASSERT_TRUE(gateway->waitReady());
  gateway->front().dropReplies(MessageIDType::ReqOrderInsert);
  std::thread client([port = gateway->port()] {
    RawHttpClient connection(port);
    // Closed without an answer by the stop.
    roundTrip(connection, httpRequest("POST", "/order/insert",
                                      R"({"exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,)"
                                      R"("type":"Limit","price":1})"));
  });
  ASSERT_TRUE(gateway->front().waitForRequests(MessageIDType::ReqOrderInsert, 1, kSoon));

  const auto start = std::chrono::steady_clock::now();
  gateway.reset();
  // The order could wait two minutes more for its answer; the stop must not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  client.join();
}

}  // namespace
}  // namespace Veko::Gateway::Test
