// The query endpoints over the simulated front's demo book:
//   orders     SIM0000001 (clord demo-1, HKEX 00700, FILLED), SIM0000002
//              (clord demo-2, HKEX 00005, NEW)
//   trades     one, of SIM0000001
//   positions  DEMO001 HKEX 00700, DEMO001 US AAPL
//   accounts   base (HKD) and sub-accounts CNY, HKD, USD

#include "GatewayHarness.h"

#include "TradeApi/protocol/FieldText.h"

namespace Veko::Gateway::Test {
namespace {

TEST(GatewayQueries, FiltersAndErrors) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  struct Case {
    const char* path;
    const char* body;
    const char* array;    // nullptr: an error answer
    std::size_t count;    // elements, or the error id
    const char* message;  // error text, or the first element's key member
    const char* firstId;  // expected value of that member in the first element
  };
  const std::string longSymbol(32, 'S');
  const std::string trade32 = R"({"symbol":")" + longSymbol + R"("})";
  const Case cases[] = {
      {"/query/order", "{}", "orders", 2, "order_id", "SIM0000001"},
      {"/query/order", R"({"order_id":"SIM0000002"})", "orders", 1, "order_id", "SIM0000002"},
      {"/query/order", R"({"order_id":"SIM0000002","clord_id":"demo-1"})", "orders", 1, "order_id",
       "SIM0000002"},
      {"/query/order", R"({"clord_id":"demo-1"})", "orders", 1, "order_id", "SIM0000001"},
      {"/query/order", R"({"order_id":"SIM000000"})", nullptr, 3002, "UnknownOrder", nullptr},
      {"/query/order", R"({"clord_id":"demo-3"})", nullptr, 3002, "UnknownOrder", nullptr},
      {"/query/trade", "{}", "trades", 1, "order_id", "SIM0000001"},
      {"/query/trade", R"({"order_id":"SIM0000001","exchange":"HKEX","symbol":"00700"})", "trades", 1,
       "order_id", "SIM0000001"},
      {"/query/trade", R"({"order_id":"SIM0000002"})", "trades", 0, nullptr, nullptr},
      {"/query/trade", R"({"exchange":"US"})", "trades", 0, nullptr, nullptr},
      {"/query/trade", R"({"symbol":"00005"})", "trades", 0, nullptr, nullptr},
      {"/query/trade", R"({"exchange":"hkex"})", nullptr, 1009, "Invalid ExchangeID", nullptr},
      {"/query/trade", trade32.c_str(), nullptr, 1008, "Invalid Symbol", nullptr},
      {"/query/trade", R"({"order_id":"123456789012345678901"})", nullptr, 1001, "Invalid OrderID", nullptr},
      {"/query/position", "{}", "positions", 2, "symbol", "00700"},
      {"/query/position", R"({"exchange":"US"})", "positions", 1, "symbol", "AAPL"},
      {"/query/position", R"({"symbol":"00700"})", "positions", 1, "exchange", "HKEX"},
      {"/query/position", R"({"exchange":"US","symbol":"AAPL"})", "positions", 1, "symbol", "AAPL"},
      {"/query/position", R"({"exchange":"SSE"})", "positions", 0, nullptr, nullptr},
      {"/query/position", R"({"exchange":"US","symbol":"00700"})", nullptr, 3001, "无持仓", nullptr},
      {"/query/position", R"({"exchange":"XYZ","symbol":"AAPL"})", nullptr, 3001, "无持仓", nullptr},
      {"/query/position", R"({"exchange":"XYZ"})", nullptr, 1009, "Invalid ExchangeID", nullptr},
      {"/query/account", "{}", "accounts", 4, "subtype", "BASE"},
      {"/query/account", R"({"currency":"HKD"})", "accounts", 2, "subtype", "BASE"},
      {"/query/account", R"({"currency":"USD"})", "accounts", 1, "currency", "USD"},
      {"/query/account", R"({"currency":"usd"})", nullptr, 1011, "Invalid CurrencyID", nullptr},
  };
  for (const Case& c : cases) {
    const HttpResult result = gateway.post(c.path, c.body);
    if (c.array == nullptr) {
      EXPECT_EQ(result.body, errorBody(static_cast<int>(c.count), c.message)) << c.path << " " << c.body;
      continue;
    }
    if (c.count == 0) {
      // An empty list is written as the empty text.
      EXPECT_EQ(result.body, std::string("{\n    \"") + c.array + "\": \"\"\n}\n") << c.path << " " << c.body;
      continue;
    }
    const auto answer = parseJson(result.body);
    EXPECT_EQ(answer.size(), 1u) << "only the list: " << result.body;
    const auto list = answer.get_child_optional(c.array);
    ASSERT_TRUE(list) << c.path << " " << c.body;
    EXPECT_EQ(list->size(), c.count) << c.path << " " << c.body;
    EXPECT_EQ(list->front().second.get<std::string>(c.message, ""), c.firstId) << c.path << " " << c.body;
  }
}

TEST(GatewayQueries, EmptyBookGivesEmptyLists) {
  GatewayOptions options;
  options.demoBook = false;
  RunningGateway gateway(options);
  // Each start-up query is answered by one last message without a record.
  ASSERT_TRUE(gateway.waitReady());
  struct Case {
    const char* path;
    const char* list;
  };
  const Case cases[] = {{"/query/order", "orders"},
                        {"/query/trade", "trades"},
                        {"/query/position", "positions"},
                        {"/query/account", "accounts"}};
  for (const Case& c : cases) {
    EXPECT_EQ(gateway.post(c.path, "{}").body, std::string("{\n    \"") + c.list + "\": \"\"\n}\n") << c.path;
  }
  EXPECT_EQ(gateway.post("/query/order", R"({"clord_id":"x"})").body, errorBody(3002, "UnknownOrder"));
  EXPECT_EQ(gateway.post("/query/position", R"({"exchange":"HKEX","symbol":"00700"})").body,
            errorBody(3001, "无持仓"));
}

TEST(GatewayQueries, PushesUpdateTheCaches) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  auto orders = gateway.front().orders("DEMO001");
  ASSERT_EQ(orders.size(), 2u);
  OrderField order = orders[1];
  order.Status = 5;  // CANCELED
  order.Extra = 1;
  ASSERT_EQ(gateway.front().pushOrder(order), 1);

  const std::string query = R"({"order_id":"SIM0000002"})";
  ASSERT_TRUE(eventually([&] {
    const auto list = parseJson(gateway.post("/query/order", query).body).get_child("orders");
    return list.front().second.get<std::string>("status") == "CANCELED";
  }));
  const auto shown = parseJson(gateway.post("/query/order", query).body).get_child("orders").front().second;
  EXPECT_EQ(shown.get<std::string>("allow_eth", ""), "YES");
  // Now final: the gateway refuses to cancel it without asking the front.
  EXPECT_EQ(gateway.post("/order/cancel", query).body,
            errorBody(3007, "Cannot Cancel In Current OrderStatus"));

  TradeField trade = gateway.front().trades("DEMO001").at(0);
  Veko::copyText(trade.TrdID, "T-NEW");
  ASSERT_EQ(gateway.front().pushTrade(trade), 1);
  PositionField position = gateway.front().positions("DEMO001").at(0);
  Veko::copyText(position.Code, "09988");
  ASSERT_EQ(gateway.front().pushPosition(position), 1);
  EXPECT_TRUE(eventually([&] {
    return gateway.post("/query/trade", R"({"order_id":"SIM0000001"})").body.find("T-NEW") !=
               std::string::npos &&
           gateway.post("/query/position", R"({"symbol":"09988"})").body.find("09988") != std::string::npos;
  }));
}

// With both keys the look-up finds the position filed under the exchange
// word as received ("Unknown" included) and the code, compared as two parts.
TEST(GatewayQueries, PositionLookUpWithBothKeys) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const PositionField seed = gateway.front().positions("DEMO001").at(0);
  const auto push = [&](int exchange, const char* code) {
    PositionField position = seed;
    position.Exch = exchange;
    Veko::copyText(position.Code, code);
    ASSERT_EQ(gateway.front().pushPosition(position), 1);
  };
  push(2, "X-Y");  // US
  push(5, "Z");    // no word: filed under "Unknown"
  push(99, "W");
  ASSERT_TRUE(eventually([&] {
    return gateway.post("/query/position", R"({"symbol":"W"})").body.find("\"W\"") != std::string::npos;
  }));

  struct Case {
    const char* body;
    const char* found;  // the code shown, or nullptr for 3001
  };
  const Case cases[] = {
      {R"({"exchange":"US","symbol":"X-Y"})", "X-Y"},
      {R"({"exchange":"Unknown","symbol":"Z"})", "Z"},
      {R"({"exchange":"Unknown","symbol":"W"})", "W"},
      {R"({"exchange":"US-X","symbol":"Y"})", nullptr},  // the same joined text, other parts
      {R"({"exchange":"US","symbol":"X"})", nullptr},
      {R"({"exchange":"HKEX","symbol":"X-Y"})", nullptr},
      {R"({"exchange":"XYZ","symbol":"Z"})", nullptr},  // not checked against the words: 3001, not 1009
      {R"({"exchange":"unknown","symbol":"Z"})", nullptr},
  };
  for (const Case& c : cases) {
    const HttpResult result = gateway.post("/query/position", c.body);
    if (c.found == nullptr) {
      EXPECT_EQ(result.body, errorBody(3001, "无持仓")) << c.body;
      continue;
    }
    const auto positions = parseJson(result.body).get_child("positions");
    ASSERT_EQ(positions.size(), 1u) << c.body;
    EXPECT_EQ(positions.front().second.get<std::string>("symbol"), c.found) << c.body;
  }
}

// An id longer than the record's field is sent cut; the client that asks by
// the id it sent must still find its order (and its refused insert), or it
// would place the order again.
TEST(GatewayQueries, ClientOrderIdsLongerThanTheFieldAreFoundByWhatWasSent) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string accepted = R"({"clord_id":")" + uuid +
                               R"(","exchange":"HKEX","symbol":"00700","side":"BUY","qty":100,"type":"Limit","price":300})";
  ASSERT_EQ(parseJson(gateway.post("/order/insert", accepted).body).get<std::string>("error_id"), "0");
  const std::string byUuid = R"({"clord_id":")" + uuid + R"("})";
  ASSERT_TRUE(eventually([&] { return gateway.post("/query/order", byUuid).body.find("\"orders\"") != std::string::npos; }));
  const auto orders = parseJson(gateway.post("/query/order", byUuid).body).get_child("orders");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders.front().second.get<std::string>("clord_id"), uuid.substr(0, 31));
  // The cut form itself finds it too, a different tail does not.
  EXPECT_NE(gateway.post("/query/order", R"({"clord_id":")" + uuid.substr(0, 31) + R"("})").body.find("\"orders\""),
            std::string::npos);
  EXPECT_EQ(gateway.post("/query/order", R"({"clord_id":")" + uuid.substr(0, 30) + R"("})").body,
            errorBody(3002, "UnknownOrder"));

  // Refused by the front (more than the cash allows), then found by the
  // whole id; a cut inside a character keeps the whole characters only.
  const std::string wide = uuid.substr(0, 30) + "订单";  // byte 31 falls inside a character
  const std::string refused = R"({"clord_id":")" + wide +
                              R"(","exchange":"HKEX","symbol":"00700","side":"BUY","qty":100000000,"type":"Limit","price":400000})";
  ASSERT_NE(parseJson(gateway.post("/order/insert", refused).body).get<std::string>("error_id"), "0");
  const auto rejected =
      parseJson(gateway.post("/query/order", R"({"clord_id":")" + wide + R"("})").body).get_child("orders");
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected.front().second.get<std::string>("status"), "ERROR");
}

TEST(GatewayQueries, AccountsAreRefreshedAtMostOncePerAge) {
  GatewayOptions options;
  options.clock = std::make_shared<Veko::Base::Common::ManualClock>();
  options.settings.accountRefreshAge = std::chrono::seconds(1);
  options.settings.answerTimeout = 300ms;
  RunningGateway gateway(options);
  ASSERT_TRUE(gateway.waitReady());
  const auto accountQueries = [&] { return gateway.front().requestCount(MessageIDType::ReqQryAccount); };
  ASSERT_EQ(accountQueries(), 1);  // the start-up synchronisation

  // Fresh from the synchronisation: answered from the cache, also at the age.
  EXPECT_EQ(parseJson(gateway.post("/query/account", "{}").body).get_child("accounts").size(), 4u);
  options.clock->advance(1s);
  EXPECT_EQ(parseJson(gateway.post("/query/account", "{}").body).get_child("accounts").size(), 4u);
  EXPECT_EQ(accountQueries(), 1);

  // Older than the age: the first query refreshes, the next one does not.
  options.clock->advance(1s);
  EXPECT_EQ(parseJson(gateway.post("/query/account", "{}").body).get_child("accounts").size(), 4u);
  EXPECT_EQ(accountQueries(), 2);
  EXPECT_EQ(
      parseJson(gateway.post("/query/account", R"({"currency":"CNY"})").body).get_child("accounts").size(),
      1u);
  EXPECT_EQ(accountQueries(), 2);

  // A refresh the front never answers still answers from the cache.
  gateway.front().dropReplies(MessageIDType::ReqQryAccount);
  options.clock->advance(2s);
  EXPECT_EQ(parseJson(gateway.post("/query/account", "{}").body).get_child("accounts").size(), 4u);
  EXPECT_EQ(accountQueries(), 3);

  // A clock that went back counts as stale rather than freezing the cache.
  gateway.front().clearFaults();
  options.clock->setWall(std::chrono::system_clock::time_point{});
  EXPECT_EQ(parseJson(gateway.post("/query/account", "{}").body).get_child("accounts").size(), 4u);
  EXPECT_EQ(accountQueries(), 4);
}

// A burst of requests that find the account cache stale sends one account
// query; every request is answered, each with its own filter.
TEST(GatewayQueries, StaleAccountRequestsShareOneRefresh) {
  GatewayOptions options;
  options.settings.accountRefreshAge = std::chrono::seconds(-1);  // always stale
  RunningGateway gateway(options);
  ASSERT_TRUE(gateway.waitReady());
  const auto accountQueries = [&] { return gateway.front().requestCount(MessageIDType::ReqQryAccount); };
  ASSERT_EQ(accountQueries(), 1);
  gateway.front().delayReplies(MessageIDType::ReqQryAccount, 500ms);

  constexpr int kClients = 20;
  std::vector<std::thread> clients;
  std::vector<std::size_t> shown(kClients, 0);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const char* body = i % 2 == 0 ? "{}" : R"({"currency":"CNY"})";
      shown[i] = parseJson(gateway.post("/query/account", body).body).get_child("accounts").size();
    });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(shown[i], i % 2 == 0 ? 4u : 1u) << i;
  // The first request started the refresh; the others joined it while the
  // front took its time (the last ones may have started a second one).
  EXPECT_GE(accountQueries(), 2);
  EXPECT_LE(accountQueries(), 3);
}

}  // namespace
}  // namespace Veko::Gateway::Test
