/*
 * Wire-level tests of the Simulator. A RawConnection sends hand-built bytes and reads raw frames,
 * with compression turned off so reply bodies decode directly through Message::cut. The tests
 * check heartbeats at the configured interval, the dropping of a silent client after the receive
 * timeout, and how malformed messages are handled. In the malformed-message test, each bad message
 * is followed by an account query whose reply marks the end of whatever the bad message caused.
 */
#include "front-sim/Simulator.h"

#include "RawConnection.h"

#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/Message.h"
#include "TradeApi/protocol/WireBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace frontsim_test {
namespace {

using namespace Veko;
using FrontSim::Simulator;
using FrontSim::SimulatorConfig;

const std::chrono::seconds kWait(10);

std::vector<char> bytesOf(const Encoder& encoder) {
  return std::vector<char>(encoder.data(), encoder.data() + encoder.size());
}

// The reply to this query, found by its request id, shows that everything sent before it has been
// answered.
std::vector<char> accountQuery(int requestId) {
  QryAccountField query{};
  copyText(query.Acct, "DEMO001");
  return bytesOf(
      *encodeRequest(MessageIDType::ReqQryAccount, ItemType::kQryAccount, &query, sizeof query, requestId));
}

SimulatorConfig plainConfig() {
  SimulatorConfig config;
  config.compressionMethod = 0;  // replies readable as they are
  return config;
}

TEST(FrontSimConnectionTest, TheFrontSendsHeartbeatsAtItsInterval) {
  SimulatorConfig config = plainConfig();
  // The peer never sends anything, so every frame the front sends should be a heartbeat; three in
  // a row at 20 ms finish quickly.
  config.heartbeatInterval = std::chrono::milliseconds(20);
  Simulator front(config);
  ASSERT_TRUE(front.start());
  RawConnection peer(front.port());
  for (int i = 0; i < 3; ++i) {
    const auto frame = peer.readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.type, Base::Rpc::kHeartbeatType);
    EXPECT_EQ(frame->header.length, 10u);
  }
}

TEST(FrontSimConnectionTest, ASilentClientIsDroppedAfterTheReceiveTimeOut) {
  SimulatorConfig config = plainConfig();
  // The peer stays silent, so after 100 ms the front closes the socket; waitForSessions(0) also
  // checks that the simulator has removed the session.
  config.receiveTimeout = std::chrono::milliseconds(100);
  Simulator front(config);
  ASSERT_TRUE(front.start());
  RawConnection peer(front.port());
  EXPECT_TRUE(peer.waitForClose());
  EXPECT_TRUE(front.waitForSessions(0, kWait));
}

TEST(FrontSimConnectionTest, MalformedMessagesAreRefusedOrDroppedAndTheSessionGoesOn) {
  // A ReqUserLogin with request id 11 and no items; its refusal shows up as "seq 11".
  std::vector<char> loginWithoutItems = bytesOf(Encoder(MessageIDType::ReqUserLogin, 11));
  // An item that announces a whole login record but carries ten bytes of it.
  std::vector<char> loginCutShort = loginWithoutItems;
  const char itemHeader[4] = {2, 0, static_cast<char>(204), 0};
  loginCutShort.insert(loginCutShort.end(), itemHeader, itemHeader + 4);
  loginCutShort.insert(loginCutShort.end(), 10, 'x');
  wire::storeU32(loginCutShort.data() + 20, 1);
  // Five bytes are too few for a message header; such input gets no reply at all, and the probe
  // that follows is still answered.
  const std::vector<char> tooShort(5, '\x01');

  struct Case {
    const char* name;
    std::vector<char> message;
    std::vector<std::string> replies;  // before the answer to the next request
  };
  const Case cases[] = {
      {"login without its record", loginWithoutItems, {"0x100001 seq 11 last error 20902"}},
      {"login record cut short", loginCutShort, {"0x100001 seq 11 last error 20902"}},
      {"shorter than a message header", tooShort, {}},
  };

  Simulator front(plainConfig());
  ASSERT_TRUE(front.start());
  RawConnection peer(front.port());
  // Probe ids start at 101 and increase, so they never clash with the bad messages' id 11.
  int next = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.sendMessage(c.message);
    const int probe = ++next;
    peer.sendMessage(accountQuery(probe));

    std::vector<std::string> replies;
    // Collects every reply, formatted as "0x<messageId> seq <id> last|more error <ErrorID>", until
    // the probe's own reply arrives.
    for (;;) {
      const auto frame = peer.readDataFrame();
      ASSERT_TRUE(frame);
      const auto reply = proto::Message::cut(frame->body.data(), frame->body.size());
      ASSERT_TRUE(reply);
      const RspInfoField* info = reply->rspInfo();
      char text[96];
      std::snprintf(text, sizeof text, "0x%x seq %d %s error %d", reply->messageId(), reply->requestId(),
                    reply->isLast() ? "last" : "more", info ? info->ErrorID : 0);
      if (reply->requestId() == probe) {
        // The session still answers: here with the refusal of a query before login.
        EXPECT_EQ(std::string(text), "0x100105 seq " + std::to_string(probe) + " last error 20001");
        break;
      }
      replies.push_back(text);
    }
    // Must match exactly, so an extra, missing or differently numbered reply fails the case.
    EXPECT_EQ(replies, c.replies);
  }
}

}  // namespace
}  // namespace frontsim_test
