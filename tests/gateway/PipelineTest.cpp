// What every request goes through: the readiness gate, bad JSON, the
// keep-alive decision, and requests outside the route table.

#include "GatewayHarness.h"

namespace Veko::Gateway::Test {
namespace {

// The seven routes the gateway serves. The "/order/" prefix separates the order handlers from the
// query handlers in the JSON test.
const char* const kAllPaths[] = {"/order/insert", "/order/modify",   "/order/cancel", "/query/order",
                                 "/query/trade",  "/query/position", "/query/account"};

TEST(GatewayPipeline, RefusedLoginKeepsEveryEndpointNotReady) {
  GatewayOptions options;
  options.refuseLogins = true;
  RunningGateway gateway(options);
  // Wait until the one login has reached the front, then wait for its refusal to be logged once as
  // an error.
  ASSERT_TRUE(gateway.front().waitForRequests(MessageIDType::ReqUserLogin, 1, kSoon));
  const auto loginRefused = [&] {
    return gateway.log().countStartingWith(log4cxx::Level::getError(), "登入Talvane交易系统失败, 错误码:");
  };
  ASSERT_TRUE(eventually([&] { return loginRefused() == 1; })) << gateway.log().dump();

  for (const char* path : kAllPaths) {
    // The same body is valid for every route, so any answer other than not-ready would show the
    // gate being bypassed.
    const HttpResult result = gateway.post(path, R"({"order_id":"SIM0000002"})");
    EXPECT_EQ(result.body, notReadyBody()) << path;
    // The not-ready answer is still an HTTP 200 with a JSON content type; only the body carries
    // the refusal.
    EXPECT_NE(result.head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << path;
    EXPECT_NE(result.head.find("Content-Type: application/json;charset=utf-8\r\n"), std::string::npos)
        << path;
  }
  // No retry on the same connection, and nothing was synchronised.
  EXPECT_EQ(loginRefused(), 1);
  // Exactly one login and no account query show that the gateway does not retry and does not start
  // synchronising after the refusal.
  EXPECT_EQ(gateway.front().requestCount(MessageIDType::ReqUserLogin), 1);
  EXPECT_EQ(gateway.front().requestCount(MessageIDType::ReqQryAccount), 0);
}

TEST(GatewayPipeline, InvalidJsonIsAnsweredNormallyByOrdersAndByCloseByQueries) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const std::string invalid = errorBody(1001, "Invalid Json String");
  // The four bodies cover an empty body, an unclosed object, plain text and a key without a value.
  for (const char* body : {"", "{", "not json", "{\"a\":}"}) {
    for (const char* path : kAllPaths) {
      // rfind with position 0 tests whether the path starts with "/order/".
      const bool order = std::string(path).rfind("/order/", 0) == 0;
      // A fresh connection is used per request because query routes close theirs after a JSON
      // error.
      RawHttpClient client(gateway.port());
      const HttpResult result = roundTrip(client, httpRequest("POST", path, body));
      EXPECT_EQ(result.body, invalid) << path << " " << body;
      // Order routes answer with Content-Length and keep-alive. Query routes send neither and
      // close the connection, so their body ends at the close.
      EXPECT_EQ(result.head.find("Content-Length:") != std::string::npos, order) << path;
      EXPECT_EQ(result.head.find("Connection: keep-alive") != std::string::npos, order) << path;
      EXPECT_EQ(result.closed, !order) << path;
    }
  }
}

TEST(GatewayPipeline, KeepAliveFollowsTheHttpVersion) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  struct Case {
    const char* version;
    const char* headers;
    bool kept;
  };
  // HTTP/1.1 is always kept alive, even with "Connection: close". HTTP/1.0 is kept alive only when
  // the header asks for it, and the value is matched without regard to case.
  const Case cases[] = {
      {"HTTP/1.1", "", true},
      {"HTTP/1.1", "Connection: close\r\n", true},
      {"HTTP/1.0", "Connection: kEEp-AlIvE\r\n", true},
      {"HTTP/1.0", "Connection: keep-alive\r\n", true},
      {"HTTP/1.0", "", false},
      {"HTTP/1.0", "Connection: close\r\n", false},
  };
  for (const Case& c : cases) {
    RawHttpClient client(gateway.port());
    const std::string request = httpRequest("POST", "/query/position", "{}", c.version, c.headers);
    const HttpResult first = roundTrip(client, request);
    EXPECT_NE(first.body.find("\"positions\""), std::string::npos) << c.version << " " << c.headers;
    // Content-Length must equal the exact byte size of the body received.
    EXPECT_NE(first.head.find("Content-Length: " + std::to_string(first.body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(first.head.find("Connection: keep-alive\r\n") != std::string::npos, c.kept) << c.headers;
    if (c.kept) {
      // The same connection serves the next request.
      const HttpResult second = roundTrip(client, request);
      EXPECT_EQ(second.body, first.body) << c.version << " " << c.headers;
    } else {
      // A connection that is not kept gets no further bytes and is closed by the gateway.
      EXPECT_EQ(client.readToClose(), "") << c.version << " " << c.headers;
      EXPECT_TRUE(client.closedByPeer()) << c.version << " " << c.headers;
    }
  }
}

TEST(GatewayPipeline, OtherMethodsAndPathsAreDroppedWithoutAnswer) {
  RunningGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  struct Case {
    const char* method;
    const char* path;
  };
  // Method and path are matched exactly and case-sensitively, so "/query/orders" and
  // "/Order/Insert" miss. Any miss closes the connection with no response bytes at all.
  const Case cases[] = {{"GET", "/order/insert"},  {"PUT", "/query/order"},
                        {"POST", "/query/orders"}, {"POST", "/"},
                        {"POST", "/Order/Insert"}, {"DELETE", "/order/cancel"}};
  for (const Case& c : cases) {
    RawHttpClient client(gateway.port());
    ASSERT_TRUE(client.send(httpRequest(c.method, c.path, "{}")));
    EXPECT_EQ(client.readToClose(), "") << c.method << " " << c.path;
    EXPECT_TRUE(client.closedByPeer()) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace Veko::Gateway::Test
