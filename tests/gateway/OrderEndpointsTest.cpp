// Order requests meet the front's answers by request id, whatever the order
// the answers come in, and each request is answered exactly once: by the
// front's answer, its refusal, a refused send or the time limit.

#include "FakeFrontGateway.h"

namespace Veko::Gateway::Test {
namespace {

const char* const kInsert =
    R"({"clord_id":"c-1","exchange":"HKEX","symbol":"00700","side":"BUY","qty":100,"type":"Limit","price":300})";

std::string orderAnswer(const std::string& errorId, const std::string& errorMsg, const std::string& orderId) {
  return "{\n    \"error_id\": \"" + errorId + "\",\n    \"error_msg\": \"" + errorMsg +
         "\",\n    \"order_id\": \"" + orderId + "\"\n}\n";
}

TEST(OrderCorrelation, AnswersMeetTheirRequestsInAnyOrder) {
  FakeFrontGateway gateway;
  gateway.connectAndSynchronise();
  PendingRequest first(gateway.port(), "/order/insert", kInsert);
  const auto firstSent = gateway.api().waitFor("reqOrderInsert", 0);
  PendingRequest second(gateway.port(), "/order/modify", R"({"order_id":"O1","price":1,"qty":2})");
  const auto secondSent = gateway.api().waitFor("reqOrderUpdate", 0);
  ASSERT_GT(firstSent.requestId, 0);
  ASSERT_NE(firstSent.requestId, secondSent.requestId);

  const RspInfoField ok = rspInfo(0, "");
  const auto update = secondSent.as<OrderUpdateField>();
  gateway.front().onRspOrderUpdate(secondSent.requestId, true, &update, &ok);
  EXPECT_EQ(second.answer().body, orderAnswer("0", "", "O1"));
  // On success the front puts the new order's id in the error text.
  const RspInfoField accepted = rspInfo(0, "O2");
  auto insert = firstSent.as<OrderInsertField>();
  gateway.front().onRspOrderInsert(firstSent.requestId, true, &insert, &accepted);
  EXPECT_EQ(first.answer().body, orderAnswer("0", "", "O2"));
  EXPECT_EQ(gateway.service().orderEndpoints().pendingCount(), 0u);

  // An answer without its echoed record completes nothing.
  PendingRequest third(gateway.port(), "/order/insert", kInsert);
  const auto thirdSent = gateway.api().waitFor("reqOrderInsert", 1);
  gateway.front().onRspOrderInsert(thirdSent.requestId, true, nullptr, &accepted);
  EXPECT_EQ(gateway.service().orderEndpoints().pendingCount(), 1u);
  insert = thirdSent.as<OrderInsertField>();
  gateway.front().onRspOrderInsert(thirdSent.requestId, true, &insert, &accepted);
  EXPECT_EQ(third.answer().body, orderAnswer("0", "", "O2"));
}

// The general error reply names the request it refuses: the client learns
// the refusal at once instead of a time-out that leaves it in doubt.
TEST(OrderCorrelation, GeneralErrorReplyRefusesTheRequestItNames) {
  FakeFrontGateway gateway;
  gateway.connectAndSynchronise();
  PendingRequest cancel(gateway.port(), "/order/cancel", R"({"order_id":"O1"})");
  const auto sent = gateway.api().waitFor("reqOrderCancel");
  ASSERT_GT(sent.requestId, 0);

  const RspInfoField other = rspInfo(20001, "not yours");
  gateway.front().onRspError(sent.requestId + 1, true, &other);  // names no pending request
  gateway.front().onRspError(0, true, &other);                   // the session's id
  const RspInfoField claimsSuccess = rspInfo(0, "");
  gateway.front().onRspError(sent.requestId, true, &claimsSuccess);  // says nothing definite
  EXPECT_EQ(gateway.service().orderEndpoints().pendingCount(), 1u);

  const RspInfoField malformed = rspInfo(20099, "Malformed request");
  gateway.front().onRspError(sent.requestId, true, &malformed);
  EXPECT_EQ(cancel.answer().body, orderAnswer("20099", "Malformed request", ""));
  EXPECT_EQ(gateway.service().orderEndpoints().pendingCount(), 0u);
}

TEST(OrderCorrelation, RefusedSendAnswersNotReadyAtOnce) {
  FakeFrontGateway gateway;
  gateway.connectAndSynchronise();
  gateway.api().setResult(Veko::kNotConnected);
  EXPECT_EQ(gateway.post("/order/insert", kInsert).body, notReadyBody());
  EXPECT_EQ(gateway.service().orderEndpoints().pendingCount(), 0u);
}

TEST(OrderCorrelation, TimeLimitAnswersOnceAndTheLateAnswerChangesNothing) {
  GatewaySettings settings;
  settings.answerTimeout = std::chrono::milliseconds(50);
  FakeFrontGateway gateway(settings);
  gateway.connectAndSynchronise();
  PendingRequest insert(gateway.port(), "/order/insert", kInsert);
  const auto sent = gateway.api().waitFor("reqOrderInsert");
  EXPECT_EQ(insert.answer().body, errorBody(14, "Req Timeout"));

  // Refused late: nobody waits any more, but the refusal is still kept.
  const RspInfoField refused = rspInfo(20201, "Insufficient cash");
  auto record = sent.as<OrderInsertField>();
  gateway.front().onRspOrderInsert(sent.requestId, true, &record, &refused);
  const auto orders = parseJson(gateway.post("/query/order", R"({"clord_id":"c-1"})").body).get_child("orders");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders.front().second.get<std::string>("status"), "ERROR");
  EXPECT_EQ(orders.front().second.get<std::string>("error_msg"), "Insufficient cash");
}

// The value of one sample line of the metrics text, -1 when absent.
double sample(const std::string& text, const std::string& series) {
  const std::size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + series.size() + 2));
}

// Each request is counted once, under how it ended, timed or not.
TEST(OrderCorrelation, MetricsCountEachRequestByHowItEnded) {
  GatewaySettings settings;
  settings.answerTimeout = std::chrono::milliseconds(50);
  FakeFrontGateway gateway(settings);
  EXPECT_EQ(gateway.post("/order/insert", kInsert).body, notReadyBody());
  gateway.connectAndSynchronise();
  gateway.post("/order/insert", "not json");
  gateway.post("/order/insert", R"({"exchange":"XX"})");
  gateway.post("/order/insert", kInsert);  // times out
  PendingRequest refused(gateway.port(), "/order/insert", kInsert);
  const auto sent = gateway.api().waitFor("reqOrderInsert", 1);
  const RspInfoField cash = rspInfo(20201, "Insufficient cash");
  auto record = sent.as<OrderInsertField>();
  gateway.front().onRspOrderInsert(sent.requestId, true, &record, &cash);
  refused.answer();
  gateway.post("/query/order", "{}");

  const std::string text = gateway.service().metricsRegistry().render();
  const auto count = [&](const char* endpoint, const char* result) {
    return sample(text, std::string("gateway_http_requests_total{endpoint=\"") + endpoint + "\",result=\"" +
                            result + "\"}");
  };
  EXPECT_EQ(count("/order/insert", "not_ready"), 1);
  EXPECT_EQ(count("/order/insert", "invalid"), 2);
  EXPECT_EQ(count("/order/insert", "timeout"), 1);
  EXPECT_EQ(count("/order/insert", "rejected"), 1);
  EXPECT_EQ(count("/order/insert", "ok"), 0);
  EXPECT_EQ(count("/query/order", "ok"), 1);
  EXPECT_EQ(sample(text, "gateway_http_request_duration_seconds_count{endpoint=\"/order/insert\"}"), 5);
  EXPECT_EQ(sample(text, "gateway_front_request_duration_seconds_count{request=\"insert\"}"), 1);
  EXPECT_EQ(sample(text, "gateway_ready"), 1);
  EXPECT_EQ(sample(text, "gateway_cached_records{kind=\"rejected_order\"}"), 1);
}

TEST(RequestIds, StayPositiveAndSkipZeroAcrossTheWrap) {
  RequestIds ids;
  EXPECT_EQ(ids.next(), 1);
  EXPECT_EQ(ids.next(), 2);
  ids.restartAfter(INT_MAX - 1);
  EXPECT_EQ(ids.next(), INT_MAX);
  EXPECT_EQ(ids.next(), 1);

  // Handed out from many threads: every id once.
  ids.restartAfter(0);
  std::vector<std::thread> threads;
  std::vector<std::vector<int>> taken(4);
  for (auto& mine : taken) {
    threads.emplace_back([&ids, &mine] {
      for (int i = 0; i < 10000; ++i) mine.push_back(ids.next());
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<int> all;
  for (const auto& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 1);
  EXPECT_EQ(all.back(), 40000);
}

}  // namespace
}  // namespace Veko::Gateway::Test
