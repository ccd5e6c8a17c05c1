// "/query/account" asks the front only when the cache is older than its
// age, once for a burst of requests, and answers from the cache whatever the
// refresh's fate. With the operator listener on, trades make the gateway ask
// for the accounts by itself.

#include "FakeFrontGateway.h"

namespace Veko::Gateway::Test {
namespace {

std::string balanceOf(const HttpResult& result) {
  const auto accounts = parseJson(result.body).get_child("accounts");
  return accounts.empty() ? "<none>" : accounts.front().second.get<std::string>("balance");
}

TEST(AccountRefresh, AFreshCacheAsksNothing) {
  FakeFrontGateway gateway;
  gateway.connectAndSynchronise();
  gateway.clock().advance(std::chrono::seconds(5));  // at the age: still fresh
  EXPECT_EQ(balanceOf(gateway.post("/query/account", "{}")), "1000");
  EXPECT_EQ(gateway.api().count("reqQryAccount"), 1u);  // the synchronisation's
}

TEST(AccountRefresh, ABurstOfStaleRequestsSharesOneQuery) {
  FakeFrontGateway gateway;
  gateway.connectAndSynchronise();
  gateway.clock().advance(std::chrono::seconds(6));

  std::vector<std::unique_ptr<PendingRequest>> requests;
  for (int i = 0; i < 6; ++i) {
    requests.push_back(std::make_unique<PendingRequest>(gateway.port(), "/query/account",
                                                        i % 2 == 0 ? "{}" : R"({"currency":"USD"})"));
  }
  ASSERT_TRUE(eventually([&] { return gateway.service().accountRefresh().waiterCount() == 6; }));
  const auto refresh = gateway.api().waitFor("reqQryAccount", 1);
  ASSERT_GT(refresh.requestId, 0);
  EXPECT_EQ(gateway.api().count("reqQryAccount"), 2u);

  // Two answers; the waiters are answered on the last, each with its filter.
  auto base = zeroedRecord<AccountField>();
  base.SubType = 1;
  base.Currency = 2;
  base.Balance = 2000;
  auto usd = zeroedRecord<AccountField>();
  usd.Currency = 3;
  usd.Balance = 30;
  gateway.front().onRspQryAccount(refresh.requestId, false, &base, nullptr);
  gateway.front().onRspQryAccount(refresh.requestId, true, &usd, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(balanceOf(requests[i]->answer()), i % 2 == 0 ? "2000" : "30") << i;

  // A later answer under the same id finds nobody and stores nothing.
  usd.Balance = 99;
  gateway.front().onRspQryAccount(refresh.requestId, true, &usd, nullptr);
  EXPECT_EQ(balanceOf(gateway.post("/query/account", R"({"currency":"USD"})")), "30");
}

TEST(AccountRefresh, AFailedRefreshAnswersFromTheCache) {
  GatewaySettings settings;
  settings.answerTimeout = std::chrono::milliseconds(50);
  FakeFrontGateway gateway(settings);
  gateway.connectAndSynchronise();
  gateway.clock().advance(std::chrono::seconds(6));

  // Not sent: answered at once.
  gateway.api().setResult(Veko::kNotConnected);
  EXPECT_EQ(balanceOf(gateway.post("/query/account", "{}")), "1000");
  // Sent, never answered: answered at the time limit.
  gateway.api().setResult(Veko::kOk);
  EXPECT_EQ(balanceOf(gateway.post("/query/account", "{}")), "1000");
  EXPECT_EQ(gateway.api().count("reqQryAccount"), 2u);
}

TEST(AccountFollow, TradesAskForTheAccountsAtOnceAndOnceMoreAfterTheInterval) {
  EXPECT_FALSE(FakeFrontGateway().service().followsAccounts());  // the front sees only the endpoints' queries

  GatewaySettings settings;
  settings.accountFollowInterval = std::chrono::milliseconds(50);
  FakeFrontGateway gateway(settings, FakeFrontGateway::Operator::kOn);
  ASSERT_TRUE(gateway.service().followsAccounts());
  gateway.connectAndSynchronise();
  auto account = zeroedRecord<AccountField>();
  account.SubType = 1;
  account.Currency = 2;
  const auto pushTrade = [&](const char* tradeId) {
    auto trade = zeroedRecord<TradeField>();
    Veko::copyText(trade.OrdID, "O1");
    Veko::copyText(trade.TrdID, tradeId);
    gateway.front().onPushTrade(&trade);
  };

  pushTrade("T1");
  const auto first = gateway.api().waitFor("reqQryAccount", 1);
  ASSERT_GT(first.requestId, 0);
  // A burst while the query is in flight (it may have been answered before
  // these fills): owed, not asked twice at once.
  for (const char* id : {"T2", "T3", "T4"}) pushTrade(id);
  account.Balance = 900;
  gateway.front().onRspQryAccount(first.requestId, true, &account, nullptr);
  EXPECT_EQ(balanceOf(gateway.post("/query/account", "{}")), "900");
  EXPECT_EQ(gateway.api().count("reqQryAccount"), 2u);

  gateway.clock().advance(std::chrono::milliseconds(50));
  const auto second = gateway.api().waitFor("reqQryAccount", 2);
  ASSERT_GT(second.requestId, 0);
  account.Balance = 800;
  gateway.front().onRspQryAccount(second.requestId, true, &account, nullptr);
  EXPECT_EQ(balanceOf(gateway.post("/query/account", "{}")), "800");

  EXPECT_EQ(gateway.api().count("reqQryAccount"), 3u);

  // Past the interval, a lone trade asks at once again.
  gateway.clock().advance(std::chrono::milliseconds(50));
  pushTrade("T5");
  EXPECT_NE(gateway.api().waitFor("reqQryAccount", 3).operation, "");
}

}  // namespace
}  // namespace Veko::Gateway::Test
