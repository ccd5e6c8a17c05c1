// The session's states as the endpoints see them, driven step by step by a
// fake trading client: nothing opens before the last synchronisation answer,
// and every lost connection closes the endpoints until the next one.

#include "FakeFrontGateway.h"

namespace Veko::Gateway::Test {
namespace {

bool answersNotReady(FakeFrontGateway& gateway) {
  return gateway.post("/query/order", "{}").body == notReadyBody();
}

TEST(TradingSession, EndpointsOpenOnlyOnceSynchronised) {
  FakeFrontGateway gateway;
  const TradingSession& session = gateway.service().session();
  EXPECT_TRUE(gateway.api().started());
  EXPECT_EQ(session.state(), SessionState::kConnecting);
  EXPECT_TRUE(answersNotReady(gateway));

  // A refused login stays refused on this connection.
  gateway.front().onConnected();
  const auto login = gateway.api().waitFor("reqUserLogin");
  ASSERT_EQ(login.requestId, 0);
  EXPECT_EQ(fieldText(login.as<ReqUserLoginField>().User), "USER1");
  EXPECT_EQ(fieldText(login.as<ReqUserLoginField>().Pwd), "pw");
  EXPECT_EQ(session.state(), SessionState::kLoggingIn);
  const RspInfoField refused = rspInfo(10001, "wrong password");
  gateway.front().onRspUserLogin(0, true, nullptr, &refused);
  EXPECT_EQ(session.state(), SessionState::kLoginRefused);
  EXPECT_TRUE(answersNotReady(gateway));
  EXPECT_EQ(gateway.api().count("reqQryAccount"), 0u);

  // The next connection logs in anew; each step waits for the last answer
  // of the one before.
  gateway.front().onDisconnected(-2);
  EXPECT_EQ(session.state(), SessionState::kConnecting);
  gateway.front().onConnected();
  ASSERT_EQ(gateway.api().waitFor("reqUserLogin", 1).requestId, 0);
  gateway.front().onRspUserLogin(0, true, nullptr, nullptr);
  EXPECT_EQ(session.state(), SessionState::kSynchronising);
  const auto accounts = gateway.api().waitFor("reqQryAccount");
  ASSERT_EQ(accounts.requestId, 0);
  EXPECT_EQ(fieldText(accounts.as<QryAccountField>().Acct), FakeFrontGateway::kAccount);
  auto account = zeroedRecord<AccountField>();
  account.Currency = 1;
  gateway.front().onRspQryAccount(0, false, &account, nullptr);
  EXPECT_EQ(gateway.api().count("reqQryPosition"), 0u);
  gateway.front().onRspQryAccount(0, true, nullptr, nullptr);
  ASSERT_EQ(gateway.api().waitFor("reqQryPosition").requestId, 0);
  gateway.front().onRspQryPosition(0, true, nullptr, nullptr);
  ASSERT_EQ(gateway.api().waitFor("reqQryOrder").requestId, 0);
  gateway.front().onRspQryOrder(0, true, nullptr, nullptr);
  ASSERT_EQ(gateway.api().waitFor("reqQryTrade").requestId, 0);
  EXPECT_TRUE(answersNotReady(gateway));
  auto trade = zeroedRecord<TradeField>();
  Veko::copyText(trade.OrdID, "O9");
  Veko::copyText(trade.TrdID, "T9");
  gateway.front().onRspQryTrade(0, true, &trade, nullptr);  // the last answer may carry a record
  EXPECT_EQ(session.state(), SessionState::kReady);
  EXPECT_NE(gateway.post("/query/trade", "{}").body.find("\"T9\""), std::string::npos);

  // A lost connection closes the endpoints at once; the cache stays.
  gateway.front().onDisconnected(-2);
  EXPECT_TRUE(answersNotReady(gateway));
  gateway.connectAndSynchronise();
  EXPECT_NE(gateway.post("/query/trade", "{}").body.find("\"T9\""), std::string::npos);
}

TEST(TradingSession, StoppingIsFinal) {
  FakeFrontGateway gateway;
  gateway.connectAndSynchronise();
  gateway.service().requestStop();
  ASSERT_TRUE(eventually([&] { return gateway.api().released(); }));
  // The client's last callback and any late event leave the session stopping.
  EXPECT_EQ(gateway.service().session().state(), SessionState::kStopping);
  gateway.front().onConnected();
  EXPECT_EQ(gateway.service().session().state(), SessionState::kStopping);
}

}  // namespace
}  // namespace Veko::Gateway::Test
