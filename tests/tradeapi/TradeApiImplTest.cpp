// The trading client against a scripted front on loopback: lifecycle,
// request results, the bytes it sends, and the order of its callbacks.

#include "TradeApi/TradeApiImpl.h"

#include "RecordingSpi.h"
#include "ScriptedFront.h"
#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/FieldText.h"
#include "transport/MacAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Veko;
using testing_support::RecordingSpi;
using testing_support::ScriptedFront;

namespace {

// A port on which nothing listens.
int closedPort() {
  // The front's destructor runs as the function returns and stops its listener, so the port it was
  // given has nothing behind it.
  ScriptedFront front;
  return front.port();
}

// The client's lifetime ends in release(); the guard makes sure a failing
// test still releases it.
class Client {
 public:
  // Setup results are checked with `EXPECT`, so a failure is reported but construction goes on.
  // The 100 ms reconnect delay keeps retry-driven tests short.
  Client(RecordingSpi& spi, int port) : m_api(new TradeApiImpl) {
    TradeApiParam param;
    param.spi = &spi;
    EXPECT_EQ(m_api->init(param), ApiResult::kOk);
    EXPECT_EQ(m_api->registerFront("127.0.0.1", port), ApiResult::kOk);
    m_api->setReconnectDelay(std::chrono::milliseconds(100));
  }
  ~Client() { release(); }
  TradeApiImpl* operator->() { return m_api; }
  void release() {
    // Swapping in null first means `release()` runs at most once, so the destructor after an
    // explicit `release` does nothing.
    if (m_api != nullptr) std::exchange(m_api, nullptr)->release();
  }

 private:
  TradeApiImpl* m_api;
};

QryAccountField accountQuery(const char* account) {
  QryAccountField q{};
  copyText(q.Acct, account);
  return q;
}

}  // namespace

// Callers built against the numbers keep working.
static_assert(ApiResult::kOk == 0 && ApiResult::kBadArgument == -1 && ApiResult::kNotConnected == -2 &&
              ApiResult::kWrongState == -3);

TEST(TradeClient, ResultsFollowTheClientState) {
  RecordingSpi spi;
  Client client(spi, closedPort());
  const QryAccountField query = accountQuery("A1");
  EXPECT_EQ(client->reqQryAccount(1, &query), ApiResult::kWrongState);  // not started
  // Port 1023 is refused as a bad argument, while 1024 is accepted in the next test. The later
  // 9000 call fails only because the client has started.
  EXPECT_EQ(client->registerFront("10.0.0.1", 1023), ApiResult::kBadArgument);
  EXPECT_EQ(client->start(), ApiResult::kOk);
  EXPECT_EQ(client->start(), ApiResult::kWrongState);
  EXPECT_EQ(client->registerFront("10.0.0.1", 9000), ApiResult::kWrongState);
  // Started but with nothing listening, a valid request reports `kNotConnected` rather than
  // `kWrongState`.
  EXPECT_EQ(client->reqQryAccount(1, &query), ApiResult::kNotConnected);  // nothing to connect to
  EXPECT_TRUE(spi.waitFor("disconnected -2"));                            // each failed attempt is reported
  // A null record is refused as `kBadArgument` even while disconnected, so that check is not
  // hidden behind the connection check.
  EXPECT_EQ(client->reqQryAccount(1, nullptr), ApiResult::kBadArgument);
}

TEST(TradeClient, InitRefusesANullCallbackObject) {
  TradeApiImpl* api = new TradeApiImpl;
  // An empty `TradeApiParam` has no spi, so `init` fails. `registerFront` still succeeds, and only
  // `start` refuses.
  EXPECT_EQ(api->init(TradeApiParam{}), ApiResult::kBadArgument);
  EXPECT_EQ(api->registerFront("10.0.0.1", 1024), ApiResult::kOk);
  EXPECT_EQ(api->start(), ApiResult::kWrongState);  // nowhere to deliver callbacks
  api->release();                                   // never started: no callback, no threads
}

TEST(TradeClient, LoginCarriesTheClientIdentityOnACopy) {
  ScriptedFront front;
  RecordingSpi spi;
  Client client(spi, front.port());
  ASSERT_EQ(client->start(), ApiResult::kOk);
  ASSERT_TRUE(spi.waitFor("connected"));

  ReqUserLoginField login{};
  // Fills the whole `User` field with no terminator, to see how the client bounds the copy it
  // sends.
  std::memset(login.User, 'u', sizeof login.User);  // no NUL inside the field
  copyText(login.Pwd, "secret");
  login.LoginOption = 1;
  copyText(login.AppVersion, "R_20210409");
  const ReqUserLoginField before = login;
  ASSERT_EQ(client->reqUserLogin(0, &login), ApiResult::kOk);
  // The caller's record is unchanged byte for byte, so the identity fields below were written into
  // a copy.
  EXPECT_EQ(std::memcmp(&before, &login, sizeof login), 0);

  const auto messages = front.waitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  const auto& body = messages[0];
  // 244 bytes in all, with the record starting after a 40-byte header (compare `data() + 40` in
  // the next test).
  ASSERT_EQ(body.size(), 244u);
  const auto message = proto::Message::cut(body.data(), body.size());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->messageId(), 0x100000u);
  const auto* sent = message->recordAs<ReqUserLoginField>();
  // The unterminated 32-byte field arrives as 31 characters followed by a zero byte, which the
  // next check looks at directly.
  EXPECT_EQ(fieldText(sent->User), std::string(31, 'u'));
  EXPECT_EQ(body[40 + 42], '\0');
  EXPECT_EQ(fieldText(sent->Pwd), "secret");
  EXPECT_EQ(sent->LoginOption, 1);
  EXPECT_EQ(fieldText(sent->AppVersion), "R_20210409");
  EXPECT_EQ(fieldText(sent->ApiVersion), "0.0.3");
  // The MAC, local IP and access way are filled in by the client; the caller set none of them.
  EXPECT_EQ(fieldText(sent->MacAddress), Base::Rpc::getMacAddress());
  EXPECT_EQ(fieldText(sent->LocalIP), "127.0.0.1");
  EXPECT_EQ(sent->AccessWay, 4);
}

TEST(TradeClient, OrderInsertWritesTerminalInfoIntoTheCallersRecord) {
  const std::string mac = Base::Rpc::getMacAddress();
  {
    // Before any connection the local address is still empty.
    RecordingSpi spi;
    Client client(spi, closedPort());
    ASSERT_EQ(client->start(), ApiResult::kOk);
    OrderInsertField order{};
    copyText(order.TerminalInfo, "caller text");
    EXPECT_EQ(client->reqOrderInsert(1, &order), ApiResult::kNotConnected);
    // Unlike login, order insert overwrites the caller's own `TerminalInfo`. Before any
    // connection, the local-address entry after "5:" is empty.
    EXPECT_EQ(fieldText(order.TerminalInfo), "1:3;2:1;5:;12:" + mac + ";");
  }
  ScriptedFront front;
  RecordingSpi spi;
  Client client(spi, front.port());
  ASSERT_EQ(client->start(), ApiResult::kOk);
  ASSERT_TRUE(spi.waitFor("connected"));
  OrderInsertField order{};
  copyText(order.Code, "00700");
  ASSERT_EQ(client->reqOrderInsert(7, &order), ApiResult::kOk);
  EXPECT_EQ(fieldText(order.TerminalInfo), "1:3;2:1;5:127.0.0.1;12:" + mac + ";");
  const auto messages = front.waitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].size(), 600u);
  // The 600-byte message carries, from offset 40, exactly the caller's record as it stood after
  // the client wrote `TerminalInfo`.
  EXPECT_EQ(std::memcmp(messages[0].data() + 40, &order, sizeof order), 0);
}

TEST(TradeClient, ConcurrentRequestsArriveAsWholeMessages) {
  ScriptedFront front;
  RecordingSpi spi;
  Client client(spi, front.port());
  ASSERT_EQ(client->start(), ApiResult::kOk);
  ASSERT_TRUE(spi.waitFor("connected"));

  constexpr int kPerThread = 200;
  // Each thread sends 200 queries with consecutive ids: "AAAA" uses 0 to 199 and "BBBB" uses 1000
  // to 1199.
  auto sender = [&](const char* account, int firstId) {
    const QryAccountField query = accountQuery(account);
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(client->reqQryAccount(firstId + i, &query), ApiResult::kOk);
  };
  std::thread a(sender, "AAAA", 0), b(sender, "BBBB", 1000);
  a.join();
  b.join();

  const auto messages = front.waitForMessages(2 * kPerThread);
  ASSERT_EQ(messages.size(), 2u * kPerThread);
  int nextA = 0, nextB = 1000;
  for (const auto& body : messages) {
    const auto message = proto::Message::cut(body.data(), body.size());
    // `complete()` is required for every body, so two requests' bytes never share or split one
    // message.
    ASSERT_TRUE(message && message->complete());
    const auto* query = message->recordAs<QryAccountField>();
    const std::string account = fieldText(query->Acct);
    // Each thread's requests keep their order, and each record is whole.
    if (account == "AAAA") {
      EXPECT_EQ(message->requestId(), nextA++);
    } else {
      EXPECT_EQ(account, "BBBB");
      EXPECT_EQ(message->requestId(), nextB++);
    }
  }
}

TEST(TradeClient, RepliesArriveInOrderAndReconnectsAreReported) {
  ScriptedFront front;
  RecordingSpi spi;
  Client client(spi, front.port());
  ASSERT_EQ(client->start(), ApiResult::kOk);
  ASSERT_TRUE(spi.waitFor("connected"));

  AccountField account{};
  copyText(account.Acct, "A1");
  front.send(Encoder::reply(MessageIDType::RspQryAccount, 5, false).add(10, account).take());
  // The second reply is sent with method 6 instead of the default 4, so both decoding paths reach
  // the spi in order.
  front.send(Encoder::reply(MessageIDType::RspQryAccount, 5, true).add(10, account).take(), 6);
  // Three lines: "connected" plus the two account replies.
  ASSERT_TRUE(spi.waitForCount(3));

  front.closeAll();
  ASSERT_TRUE(spi.waitFor("disconnected -2"));
  const QryAccountField query = accountQuery("A1");
  // Whatever the moment, a request never reaches a dead connection:
  // kNotConnected while down, kOk once the client is back.
  ASSERT_TRUE(spi.waitForCount(5));
  EXPECT_EQ(client->reqQryAccount(1, &query), ApiResult::kOk);
  EXPECT_EQ(spi.events(),
            (std::vector<std::string>{"connected", "account 5 M acct=A1 noinfo", "account 5 L acct=A1 noinfo",
                                      "disconnected -2", "connected"}));
}

TEST(TradeClient, ReleaseDeliversOneFinalDisconnectAfterQueuedCallbacks) {
  ScriptedFront front;
  RecordingSpi spi;
  Client client(spi, front.port());
  ASSERT_EQ(client->start(), ApiResult::kOk);
  ASSERT_TRUE(spi.waitFor("connected"));
  for (int i = 0; i < 50; ++i)
    front.send(Encoder::push(MessageIDType::PushOrder).add(26, OrderField{}).take());
  // 51 lines are "connected" plus one per push, so all pushes have been delivered before release.
  ASSERT_TRUE(spi.waitForCount(51));
  client.release();

  const auto events = spi.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "disconnected -4");
  EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected -4"), 1);
  // Waits past the reconnect delay to show that no callback or reconnect follows after `release()`
  // returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(spi.events().size(), events.size());  // nothing after release returned
}

TEST(TradeClient, ReleaseWhileACallbackKeepsSendingDoesNotDeadlock) {
  ScriptedFront front;
  RecordingSpi spi;
  // A raw pointer without the `Client` guard, because the hook below needs to call `api` while
  // `release()` is in progress.
  TradeApiImpl* api = new TradeApiImpl;
  TradeApiParam param;
  param.spi = &spi;
  api->init(param);
  api->registerFront("127.0.0.1", front.port());
  ASSERT_EQ(api->start(), ApiResult::kOk);
  ASSERT_TRUE(spi.waitFor("connected"));

  std::atomic<int> refused{0};
  const QryAccountField query = accountQuery("A1");
  // Every order push sends a query from the callback thread, so `release()` has to finish while
  // callbacks are still issuing requests.
  spi.onOrderPush = [&] {
    if (api->reqQryAccount(1, &query) == ApiResult::kWrongState) ++refused;
  };
  for (int i = 0; i < 200; ++i)
    front.send(Encoder::push(MessageIDType::PushOrder).add(26, OrderField{}).take());
  // Releases after only 10 lines, while most of the 200 pushes may still be queued or in flight.
  ASSERT_TRUE(spi.waitForCount(10));
  api->release();  // returns: no deadlock with the callback's requests
  EXPECT_EQ(spi.events().back(), "disconnected -4");
}
