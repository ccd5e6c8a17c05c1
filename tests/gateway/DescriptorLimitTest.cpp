// The gateway executable under a small open-file limit: HTTP clients that
// hold connections open must not take the descriptors its trading front's
// reconnection needs.

#include "GatewayHarness.h"
#include "RestAPI/HttpServer.h"
#include "common/OpenFileLimit.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace Veko::Gateway::Test {
namespace {

using Veko::Test::ChildProcess;
using Veko::Test::ChildStream;
using Veko::Test::freeLoopbackPort;
using Veko::Test::TempDir;

constexpr int kDescriptorLimit = 256;
constexpr int kIdleClients = 300;
// Covers the front's reconnection delay of 5 s, a login and the loading.
constexpr std::chrono::milliseconds kReconnected{30000};

std::string configText(std::uint16_t httpPort, std::uint16_t frontPort) {
  return "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:" + std::to_string(httpPort) +
         "\"/></APP><TradeAPI><item key=\"host\" value=\"tcp://127.0.0.1:" + std::to_string(frontPort) +
         "\"/><item key=\"userID\" value=\"demo\"/><item key=\"passwd\" value=\"demo\"/>"
         "<item key=\"accountID\" value=\"DEMO001\"/></TradeAPI></configure>";
}

// One request on a fresh connection; its "error_id", or "positions" when it
// answered the list.
std::string positionsOutcome(std::uint16_t port) {
  RawHttpClient client(port);
  if (!client.connected()) return "not connected";
  const HttpResult result = roundTrip(client, httpRequest("POST", "/query/position", "{}"));
  if (result.body.find("\"positions\"") != std::string::npos) return "positions";
  const auto tree = parseJson(result.body.empty() ? "{}" : result.body);
  return tree.get<std::string>("error_id", "no answer");
}

// Polls slowly: each poll is a new connection, and at the cap each one makes
// the gateway close one of the idle clients.
bool outcomeComes(std::uint16_t port, const std::string& outcome, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (positionsOutcome(port) != outcome) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

TEST(DescriptorLimit, IdleClientsDoNotKeepTheFrontFromReconnecting) {
  Veko::Base::Common::raiseOpenFileLimit();  // this process holds the idle clients
  const std::uint16_t frontPort = freeLoopbackPort();
  const std::uint16_t httpPort = freeLoopbackPort();
  TempDir dir("gateway-descriptors");
  dir.write("config.xml", configText(httpPort, frontPort));
  const std::vector<std::string> frontCommand = {GATEWAY_BIN_DIR "/front-sim", "--listen",
                                                 "tcp://127.0.0.1:" + std::to_string(frontPort)};
  auto front = std::make_unique<ChildProcess>(frontCommand, dir.path(), ChildStream::file(dir.file("front-sim.log")));
  ChildProcess gateway({"prlimit", "--nofile=" + std::to_string(kDescriptorLimit), GATEWAY_BIN_DIR "/rest-gateway"},
                       dir.path(), ChildStream::file(dir.file("gateway.log")), ChildStream::file(dir.file("gateway.log")));
  ASSERT_TRUE(outcomeComes(httpPort, "positions", kReconnected)) << dir.read("gateway.log");

  std::vector<std::unique_ptr<RawHttpClient>> idle;
  for (int i = 0; i < kIdleClients; ++i) {
    idle.push_back(std::make_unique<RawHttpClient>(httpPort));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // Those beyond the cap were closed to make room for the later ones.
  const std::size_t cap = defaultMaxConnections(kDescriptorLimit);
  ASSERT_LT(cap, static_cast<std::size_t>(kIdleClients));
  const auto closedCount = [&idle] {
    std::size_t closed = 0;
    for (const auto& client : idle) closed += client->peerClosedNow();
    return closed;
  };
  EXPECT_TRUE(eventually([&] { return closedCount() >= kIdleClients - cap; })) << closedCount();
  EXPECT_EQ(positionsOutcome(httpPort), "positions");

  // The front goes away and comes back on the same port.
  front->kill();
  ASSERT_TRUE(outcomeComes(httpPort, "1", kSoon)) << dir.read("gateway.log");
  front = std::make_unique<ChildProcess>(frontCommand, dir.path(), ChildStream::file(dir.file("front-sim.log")));
  EXPECT_TRUE(outcomeComes(httpPort, "positions", kReconnected)) << dir.read("gateway.log");
  EXPECT_TRUE(gateway.running());
  // Idle clients are still held: the reconnection did not need them gone.
  EXPECT_LT(closedCount(), static_cast<std::size_t>(kIdleClients));
}

}  // namespace
}  // namespace Veko::Gateway::Test
