// The gateway executable as an operator runs it: ./config.xml in its working
// directory, standard output for the one start-up failure text, console
// signals to stop it.

#include "GatewayHarness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdio>

namespace Veko::Gateway::Test {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/gateway-process-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::remove((m_path + "/config.xml").c_str());
    std::remove((m_path + "/stderr.txt").c_str());
    ::rmdir(m_path.c_str());
  }
  void writeConfig(const std::string& text) const { std::ofstream(m_path + "/config.xml") << text; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The gateway started in `dir`, its standard output on a pipe, standard
// error (the log lines) into dir/stderr.txt.
class GatewayProcess {
 public:
  explicit GatewayProcess(const std::string& dir) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int log = ::open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, STDERR_FILENO);
      ::close(out[0]);
      if (::chdir(dir.c_str()) != 0) ::_exit(100);
      ::execl(GATEWAY_BIN_DIR "/rest-gateway", "rest-gateway", static_cast<char*>(nullptr));
      ::_exit(101);
    }
    ::close(out[1]);
    m_out = out[0];
  }
  ~GatewayProcess() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_out);
  }

  void signal(int number) { ::kill(m_pid, number); }

  // Waits for the end; the exit code, or -1000 when it did not exit.
  int wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }

  std::string standardOutput() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(m_out, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  bool m_reaped = false;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string configText(const std::string& listen, const std::string& trading) {
  return "<configure><APP><item key=\"listenAddr\" value=\"" + listen + "\"/></APP><TradeAPI>" + trading +
         "</TradeAPI></configure>";
}

TEST(GatewayProcess, InitFailurePrintsItsTextAndExitsWithZero) {
  struct Case {
    const char* name;
    const char* trading;
  };
  const Case cases[] = {
      {"no trading keys", ""},
      {"front port below 1024", R"(<item key="host" value="tcp://127.0.0.1:1023"/>)"},
      {"front address not a URL", R"(<item key="host" value="127.0.0.1"/>)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.writeConfig(configText("tcp://127.0.0.1:0", c.trading));
    GatewayProcess gateway(dir.path());
    EXPECT_EQ(gateway.standardOutput(), "service init failed!\n\n") << c.name;
    EXPECT_EQ(gateway.wait(), 0) << c.name;
  }
}

std::string tradingKeys(std::uint16_t frontPort) {
  return "<item key=\"host\" value=\"tcp://127.0.0.1:" + std::to_string(frontPort) +
         "\"/><item key=\"userID\" value=\"demo\"/><item key=\"passwd\" value=\"demo\"/>"
         "<item key=\"accountID\" value=\"DEMO001\"/>";
}

// An address the listener cannot use is refused before the trading session
// starts, instead of listening on every interface at a random port.
TEST(GatewayProcess, ListenAddressThatDoesNotParseIsAnInitFailure) {
  Veko::FrontSim::Simulator front;
  ASSERT_TRUE(front.start());
  const std::string trading = tradingKeys(front.port());
  struct Case {
    const char* name;
    std::string config;
    const char* shown;  // the value as the ERROR line names it
  };
  const Case cases[] = {
      {"no scheme", configText("127.0.0.1:8080", trading), "127.0.0.1:8080"},
      {"empty host", configText("tcp://:8080", trading), "tcp://:8080"},
      {"port out of range", configText("tcp://127.0.0.1:65536", trading), "tcp://127.0.0.1:65536"},
      {"missing", "<configure><TradeAPI>" + trading + "</TradeAPI></configure>", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.writeConfig(c.config);
    GatewayProcess gateway(dir.path());
    EXPECT_EQ(gateway.standardOutput(), "service init failed!\n\n") << c.name;
    EXPECT_EQ(gateway.wait(), 0) << c.name;
    const std::string log = fileText(dir.path() + "/stderr.txt");
    EXPECT_NE(log.find(std::string("ERROR [root] /configure/APP/listenAddr [") + c.shown + "]"), std::string::npos)
        << c.name << "\n" << log;
  }
  EXPECT_EQ(front.requestCount(MessageIDType::ReqUserLogin), 0);
}

// A supervisor must not read a gateway that never served as a clean stop.
TEST(GatewayProcess, PortThatCannotBeBoundExitsWithOneWithoutTrading) {
  Veko::FrontSim::Simulator front;
  ASSERT_TRUE(front.start());
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  TempDir dir;
  dir.writeConfig(configText("tcp://127.0.0.1:" + std::to_string(taken.local_endpoint().port()),
                             tradingKeys(front.port())));
  GatewayProcess gateway(dir.path());
  EXPECT_EQ(gateway.wait(), 1);
  EXPECT_EQ(gateway.standardOutput(), "");
  const std::string log = fileText(dir.path() + "/stderr.txt");
  EXPECT_NE(log.find("ERROR [root] HTTP server cannot listen on 127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(front.requestCount(MessageIDType::ReqUserLogin), 0);
  EXPECT_EQ(front.sessionCount(), 0);
}

TEST(GatewayProcess, ConsoleSignalsStopARunningGatewayWithZero) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT}) {
    Veko::FrontSim::Simulator front;
    ASSERT_TRUE(front.start());
    const std::uint16_t httpPort = freeLoopbackPort();
    TempDir dir;
    dir.writeConfig(configText("tcp://127.0.0.1:" + std::to_string(httpPort), tradingKeys(front.port())));
    GatewayProcess gateway(dir.path());
    ASSERT_TRUE(front.waitForRequests(MessageIDType::ReqQryTrade, 1, kSoon)) << signalNumber;
    ASSERT_TRUE(eventually([&] {
      RawHttpClient client(httpPort);
      return client.connected() &&
             roundTrip(client, httpRequest("POST", "/query/position", "{}")).body.find("\"positions\"") !=
                 std::string::npos;
    })) << signalNumber;

    gateway.signal(signalNumber);
    EXPECT_EQ(gateway.wait(), 0) << signalNumber;
    EXPECT_EQ(gateway.standardOutput(), "") << signalNumber;
    // The trading client logged out of the front on its way down.
    EXPECT_TRUE(front.waitForSessions(0, kSoon)) << signalNumber;
  }
}

}  // namespace
}  // namespace Veko::Gateway::Test
