// The gateway executable as an operator runs it: ./config.xml in its working
// directory, standard output for the one start-up failure text, console
// signals to stop it.

#include "GatewayHarness.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace Veko::Gateway::Test {
namespace {

using Veko::Test::ChildProcess;
using Veko::Test::ChildStream;
using Veko::Test::freeLoopbackPort;
using Veko::Test::TempDir;

// The gateway started in `dir`, its standard output on a pipe, standard
// error (the log lines) into dir/stderr.txt.
std::unique_ptr<ChildProcess> startGateway(const TempDir& dir) {
  // The binary path joins the GATEWAY_BIN_DIR macro and the name by literal concatenation. The
  // working directory is `dir`, so ./config.xml is read from there. Standard output is piped so
  // that output() can be compared byte for byte.
  return std::make_unique<ChildProcess>(std::vector<std::string>{GATEWAY_BIN_DIR "/rest-gateway"}, dir.path(),
                                        ChildStream::pipe(), ChildStream::file(dir.file("stderr.txt")));
}

// The listen address and the raw trading XML are spliced in as given, so callers can pass any
// fragment, including an empty one.
std::string configText(const std::string& listen, const std::string& trading) {
  return "<configure><APP><item key=\"listenAddr\" value=\"" + listen + "\"/></APP><TradeAPI>" + trading +
         "</TradeAPI></configure>";
}

TEST(GatewayProcess, InitFailurePrintsItsTextAndExitsWithZero) {
  struct Case {
    const char* name;
    const char* trading;
  };
  // All three configurations fail before a front is needed, so no simulator is started. The
  // gateway prints its failure text with a blank line and still exits 0.
  const Case cases[] = {
      {"no trading keys", ""},
      {"front port below 1024", R"(<item key="host" value="tcp://127.0.0.1:1023"/>)"},
      {"front address not a URL", R"(<item key="host" value="127.0.0.1"/>)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("config.xml", configText("tcp://127.0.0.1:0", c.trading));
    auto gateway = startGateway(dir);
    EXPECT_EQ(gateway->output(), "service init failed!\n\n") << c.name;
    EXPECT_EQ(gateway->wait(), 0) << c.name;
  }
}

// The host, user, password and account keys a running session needs, aimed at the given front
// port.
std::string tradingKeys(std::uint16_t frontPort) {
  return "<item key=\"host\" value=\"tcp://127.0.0.1:" + std::to_string(frontPort) +
         "\"/><item key=\"userID\" value=\"demo\"/><item key=\"passwd\" value=\"demo\"/>"
         "<item key=\"accountID\" value=\"DEMO001\"/>";
}

// An address the listener cannot use is refused before the trading session
// starts, instead of listening on every interface at a random port.
TEST(GatewayProcess, ListenSettingsThatDoNotParseAreAnInitFailure) {
  Veko::FrontSim::Simulator front;
  ASSERT_TRUE(front.start());
  const std::string trading = tradingKeys(front.port());
  struct Case {
    const char* name;
    std::string config;
    std::string shown;  // the key and value as the ERROR line names them
  };
  const std::string cap = "<item key=\"maxConnections\" value=\"many\"/>";
  const Case cases[] = {
      {"no scheme", configText("127.0.0.1:8080", trading), "/configure/APP/listenAddr [127.0.0.1:8080]"},
      {"empty host", configText("tcp://:8080", trading), "/configure/APP/listenAddr [tcp://:8080]"},
      {"port out of range", configText("tcp://127.0.0.1:65536", trading),
       "/configure/APP/listenAddr [tcp://127.0.0.1:65536]"},
      {"missing", "<configure><TradeAPI>" + trading + "</TradeAPI></configure>", "/configure/APP/listenAddr []"},
      {"operator listener on the network without a token",
       "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/></APP><TradeAPI>" + trading +
           "</TradeAPI><Operator><item key=\"listenAddr\" value=\"tcp://0.0.0.0:0\"/></Operator></configure>",
       "/configure/Operator/token []"},
      {"operator listen address without a port",
       "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/></APP><TradeAPI>" + trading +
           "</TradeAPI><Operator><item key=\"listenAddr\" value=\"127.0.0.1\"/></Operator></configure>",
       "/configure/Operator/listenAddr [127.0.0.1]"},
      {"connection cap not a number",
       "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/>" + cap + "</APP><TradeAPI>" +
           trading + "</TradeAPI></configure>",
       "/configure/APP/maxConnections [many]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("config.xml", c.config);
    auto gateway = startGateway(dir);
    EXPECT_EQ(gateway->output(), "service init failed!\n\n") << c.name;
    EXPECT_EQ(gateway->wait(), 0) << c.name;
    const std::string log = dir.read("stderr.txt");
    EXPECT_NE(log.find("ERROR [root] " + c.shown), std::string::npos) << c.name << "\n" << log;
  }
  // No login reached the front in any case, so every listen setting is checked before the trading
  // session starts.
  EXPECT_EQ(front.requestCount(MessageIDType::ReqUserLogin), 0);
}

// A supervisor must not read a gateway that never served as a clean stop.
TEST(GatewayProcess, PortThatCannotBeBoundExitsWithOneWithoutTrading) {
  Veko::FrontSim::Simulator front;
  ASSERT_TRUE(front.start());
  boost::asio::io_context io;
  // The acceptor keeps the port bound for the whole test, so the gateway's own bind must fail.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  TempDir dir;
  dir.write("config.xml", configText("tcp://127.0.0.1:" + std::to_string(taken.local_endpoint().port()),
                             tradingKeys(front.port())));
  auto gateway = startGateway(dir);
  // Unlike an init failure, a bind failure exits 1 and prints nothing to standard output.
  EXPECT_EQ(gateway->wait(), 1);
  EXPECT_EQ(gateway->output(), "");
  const std::string log = dir.read("stderr.txt");
  EXPECT_NE(log.find("ERROR [root] HTTP server cannot listen on 127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(front.requestCount(MessageIDType::ReqUserLogin), 0);
  // No login and no session show that the listener is bound before trading begins.
  EXPECT_EQ(front.sessionCount(), 0);
}

// The sockets a process listens on (TCP, IPv4 and IPv6), from /proc.
std::size_t listeningSockets(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    // Each fd link to a socket reads "socket:[inode]". The substring drops the 8-character prefix
    // and the closing bracket, leaving the inode.
    if (!ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::size_t listening = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // In /proc/net/tcp and tcp6, state 0A is LISTEN, and the inode is the tenth column. Only
      // rows whose inode belongs to this process are counted.
      listening += state == "0A" && inodes.count(inode) != 0;
    }
  }
  return listening;
}

// Without the operator keys the process offers nothing beyond its one port.
TEST(GatewayProcess, WithoutOperatorKeysOnlyTheMainPortListens) {
  Veko::FrontSim::Simulator front;
  ASSERT_TRUE(front.start());
  const std::uint16_t httpPort = freeLoopbackPort();
  TempDir dir;
  dir.write("config.xml", configText("tcp://127.0.0.1:" + std::to_string(httpPort), tradingKeys(front.port())));
  auto gateway = startGateway(dir);
  // The trade query is awaited as a sign that start-up has gone far enough for every listener to
  // be open.
  ASSERT_TRUE(front.waitForRequests(MessageIDType::ReqQryTrade, 1, kSoon));
  // Exactly one listening socket means the HTTP port alone, with no operator listener.
  EXPECT_EQ(listeningSockets(gateway->pid()), 1u);
}

TEST(GatewayProcess, ConsoleSignalsStopARunningGatewayWithZero) {
  // Each signal gets its own front and gateway, so one stop cannot affect the next case.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT}) {
    Veko::FrontSim::Simulator front;
    ASSERT_TRUE(front.start());
    const std::uint16_t httpPort = freeLoopbackPort();
    TempDir dir;
    dir.write("config.xml", configText("tcp://127.0.0.1:" + std::to_string(httpPort), tradingKeys(front.port())));
    auto gateway = startGateway(dir);
    ASSERT_TRUE(front.waitForRequests(MessageIDType::ReqQryTrade, 1, kSoon)) << signalNumber;
    // A real position answer proves the gateway is serving before the signal is sent, so the stop
    // is tested from a running state.
    ASSERT_TRUE(eventually([&] {
      RawHttpClient client(httpPort);
      return client.connected() &&
             roundTrip(client, httpRequest("POST", "/query/position", "{}")).body.find("\"positions\"") !=
                 std::string::npos;
    })) << signalNumber;

    gateway->signal(signalNumber);
    // A signal stop exits 0 with nothing on standard output, and the front's session count must
    // fall to zero.
    EXPECT_EQ(gateway->wait(), 0) << signalNumber;
    EXPECT_EQ(gateway->output(), "") << signalNumber;
    // The trading client logged out of the front on its way down.
    EXPECT_TRUE(front.waitForSessions(0, kSoon)) << signalNumber;
  }
}

}  // namespace
}  // namespace Veko::Gateway::Test
