#include "RestAPI/HttpServer.h"

#include "RawHttpClient.h"
#include "RestAPI/HttpExchange.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Veko::Gateway {
namespace {

using Test::RawHttpClient;

const std::string kContentType = "Content-Type: application/json;charset=utf-8\r\n";

std::string post(const std::string& path, const std::string& body, const std::string& headers = "",
                 const std::string& version = "1.1") {
  return "POST " + path + " HTTP/" + version + "\r\nHost: localhost\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string keptAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + kContentType + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: keep-alive\r\n\r\n" + body;
}

std::string closingAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + kContentType + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string bareAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + kContentType + "\r\n" + body;
}

// A body in which a lost, repeated or misplaced stretch shows: numbered
// blocks of letters.
std::string patterned(std::size_t size) {
  std::string block;
  for (int i = 0; i < 4000; ++i) block += static_cast<char>('a' + i % 23);
  std::string text;
  text.reserve(size + block.size() + 16);
  for (std::size_t n = 0; text.size() < size; ++n) text += std::to_string(n) + block;
  text.resize(size);
  return text;
}

// Waits for an event with a generous bound; tests never wait for a time.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A server on a free loopback port with one route per way of answering.
class ServerUnderTest {
 public:
  explicit ServerUnderTest(HttpServerSettings settings = {}) {
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    m_server = HttpServer::create(settings);
    HttpServer* const server = m_server.get();  // routes live in the server: no owning capture
    m_server->addRoute("/echo", [](const std::shared_ptr<HttpExchange>& exchange, const std::string& body,
                                   bool keepAlive) { exchange->reply("[" + body + "]", keepAlive); });
    m_server->addRoute("/bare", [](const std::shared_ptr<HttpExchange>& exchange, const std::string& body,
                                   bool) { exchange->replyAndClose("[" + body + "]"); });
    m_server->addRoute("/big", [](const std::shared_ptr<HttpExchange>& exchange, const std::string& body,
                                  bool keepAlive) { exchange->reply(patterned(std::stoul(body)), keepAlive); });
    m_server->addRoute("/drop", [](const std::shared_ptr<HttpExchange>& exchange, const std::string&, bool) {
      exchange->drop();
    });
    m_server->addRoute("/ignore", [](const std::shared_ptr<HttpExchange>&, const std::string&, bool) {});
    m_server->addRoute("/throw", [](const std::shared_ptr<HttpExchange>&, const std::string&, bool) {
      throw std::runtime_error("handler failure");
    });
    m_server->addRoute("/stop", [server](const std::shared_ptr<HttpExchange>&, const std::string&, bool) {
      server->stop();
    });
    m_server->addRoute("/hold", [this](const std::shared_ptr<HttpExchange>& exchange, const std::string& body,
                                       bool keepAlive) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held.push_back(Held{exchange, body, keepAlive});
      m_changed.notify_all();
    });
  }

  ~ServerUnderTest() {
    m_server->stop();
    if (m_runner.joinable()) m_runner.join();
  }

  HttpServer& server() { return *m_server; }
  std::uint16_t port() const { return m_server->port(); }

  // Waits until the server counts this many connections, of them this many
  // idle.
  bool waitLoad(std::size_t open, std::size_t idle) {
    return eventually([&] {
      const HttpServerLoad load = m_server->load();
      return load.open == open && load.idle == idle;
    });
  }

  void start() {
    ASSERT_TRUE(m_server->open());
    m_runner = std::thread([this] { m_runResult = m_server->run(); });
  }

  // What run() returned, once it has.
  bool joinRunner() {
    m_runner.join();
    return m_runResult;
  }

  struct Held {
    std::shared_ptr<HttpExchange> exchange;
    std::string body;
    bool keepAlive;
  };

  std::vector<Held> waitHeld(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_held.size() >= count; });
    std::vector<Held> held;
    held.swap(m_held);
    return held;
  }

 private:
  std::shared_ptr<HttpServer> m_server;
  std::thread m_runner;
  bool m_runResult = false;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Held> m_held;
};

// The server still answers on a new connection.
void expectServing(std::uint16_t port) {
  RawHttpClient client(port);
  ASSERT_TRUE(client.send(post("/echo", "alive")));
  EXPECT_EQ(client.readResponse(), keptAnswer("[alive]"));
}

TEST(HttpServerAnswers, HeadersAndConnectionPerRequestForm) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
    bool keptOpen;
  };
  const Case cases[] = {
      {"1.1 plain", post("/echo", "{}"), keptAnswer("[{}]"), true},
      {"1.1 asks to close", post("/echo", "{}", "Connection: close\r\n"), keptAnswer("[{}]"), true},
      {"1.0 keep-alive in mixed case", post("/echo", "{}", "Connection: KeeP-Alive\r\n", "1.0"),
       keptAnswer("[{}]"), true},
      {"1.0 without Connection", post("/echo", "{}", "", "1.0"), closingAnswer("[{}]"), false},
      {"1.0 with a token list", post("/echo", "{}", "Connection: keep-alive, x\r\n", "1.0"),
       closingAnswer("[{}]"), false},
      {"bare answer on a kept connection", post("/bare", "{x"), bareAnswer("[{x]"), false},
      {"bare answer on 1.0", post("/bare", "", "", "1.0"), bareAnswer("[]"), false},
  };
  ServerUnderTest server;
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.readResponse(), c.answer);
    if (c.keptOpen) {
      ASSERT_TRUE(client.send(post("/echo", "next")));
      EXPECT_EQ(client.readResponse(), keptAnswer("[next]"));
    } else {
      EXPECT_EQ(client.readToClose(), "");
      EXPECT_TRUE(client.closedByPeer());
    }
  }
}

TEST(HttpServerAnswers, BodyIsExactlyContentLengthBytes) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"length 0", post("/echo", ""), keptAnswer("[]")},
      {"no length", "POST /echo HTTP/1.1\r\nHost: x\r\n\r\n", keptAnswer("[]")},
      {"query string is not part of the path", post("/echo?a=1", "q"), keptAnswer("[q]")},
      {"bytes that are not text", post("/echo", std::string("a\0b\xff", 4)),
       keptAnswer(std::string("[a\0b\xff]", 6))},
      {"two requests in one write, answered in order", post("/echo", "one") + post("/echo", "two"),
       keptAnswer("[one]") + keptAnswer("[two]")},
  };
  ServerUnderTest server;
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.send(c.request));
    std::string answers = client.readResponse();
    while (answers.size() < c.answer.size()) {
      const std::string more = client.readResponse();
      if (more.empty()) break;
      answers += more;
    }
    EXPECT_EQ(answers, c.answer);
  }
}

TEST(HttpServerAnswers, BodyOfExactlyTheLimitIsRead) {
  ServerUnderTest server;
  server.start();
  RawHttpClient client(server.port());
  const std::string body(1024 * 1024, 'x');
  ASSERT_TRUE(client.send(post("/echo", body)));
  EXPECT_EQ(client.readResponse(), keptAnswer("[" + body + "]"));
}

TEST(HttpServerRefuses, ClosesWithoutAnswerAndKeepsServing) {
  struct Case {
    const char* name;
    std::string request;
  };
  const Case cases[] = {
      {"GET on a route", "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"PUT on a route", "PUT /echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
      {"unknown path", post("/nowhere", "{}")},
      {"route with a trailing slash", post("/echo/", "{}")},
      {"route in another case", post("/ECHO", "{}")},
      {"handler drops", post("/drop", "{}")},
      {"handler releases the exchange unanswered", post("/ignore", "{}")},
      {"handler throws", post("/throw", "{}")},
      {"body of 2 GB announced", "POST /echo HTTP/1.1\r\nContent-Length: 2147483648\r\n\r\n"},
      {"body one byte over 1 MiB announced", "POST /echo HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n"},
      {"header over 8 KiB", "POST /echo HTTP/1.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n"},
      {"length that is not a number", "POST /echo HTTP/1.1\r\nContent-Length: abc\r\n\r\n"},
      {"not HTTP", "HELLO\r\n\r\n"},
  };
  ServerUnderTest server;
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpClient client(server.port());
    client.send(c.request);  // the server may close before it has read everything
    EXPECT_EQ(client.readToClose(), "");
    EXPECT_TRUE(client.closedByPeer());
    expectServing(server.port());
  }
}

TEST(HttpServerTimeouts, SlowOrIdleClientsAreClosed) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"connected, nothing sent", "", ""},
      {"request line cut short", "POST /echo HTT", ""},
      {"header cut short", "POST /echo HTTP/1.1\r\nContent-Len", ""},
      {"body cut short", "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", ""},
      {"kept alive, then idle", post("/echo", "x"), keptAnswer("[x]")},
  };
  HttpServerSettings settings;
  settings.idleTimeout = std::chrono::milliseconds(200);
  settings.requestTimeout = std::chrono::milliseconds(200);
  ServerUnderTest server(settings);
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpClient client(server.port());
    if (!c.request.empty()) {
      ASSERT_TRUE(client.send(c.request));
    }
    EXPECT_EQ(client.readToClose(), c.answer);
    EXPECT_TRUE(client.closedByPeer());
  }
  expectServing(server.port());
}

// Answers of megabytes to clients that take many time limits to read them.
// The client's small receive buffer keeps the answer from landing in the
// kernel at once, so the server's writes wait on its reading. The limit is
// short, yet far above any pause of a loaded machine running a sanitizer.
constexpr std::chrono::milliseconds kShortLimit{500};
constexpr int kSmallReceiveBuffer = 64 * 1024;
constexpr std::size_t kLargeAnswer = 4 * 1024 * 1024;

// Only the limit on writing is short: once the last byte is handed to the
// kernel, the client still has buffered bytes to read before its next
// request, and the idle limit runs meanwhile.
HttpServerSettings shortWriteLimit() {
  HttpServerSettings settings;
  settings.requestTimeout = kShortLimit;
  return settings;
}

TEST(HttpServerSlowReaders, SteadyReaderGetsAnAnswerFarLongerThanTheLimit) {
  ServerUnderTest server(shortWriteLimit());
  server.start();
  const std::string expected = keptAnswer(patterned(kLargeAnswer));
  RawHttpClient client(server.port(), kSmallReceiveBuffer);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send(post("/big", std::to_string(kLargeAnswer))));
  std::string received;
  // About 1.6 MB/s: a steady reader, with pauses far below the limit.
  while (received.size() < expected.size() && client.receiveSome(received, 16 * 1024)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "the answer arrived altered";
  // The reading really outlasted the limit several times over; otherwise the
  // case shows nothing.
  EXPECT_GT(took, 4 * kShortLimit);
  // The connection goes on with the next request.
  ASSERT_TRUE(client.send(post("/echo", "after")));
  EXPECT_EQ(client.readResponse(), keptAnswer("[after]"));
}

TEST(HttpServerSlowReaders, ReaderThatStopsIsClosedAfterOneLimit) {
  ServerUnderTest server(shortWriteLimit());
  server.start();
  RawHttpClient client(server.port(), kSmallReceiveBuffer);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send(post("/big", std::to_string(kLargeAnswer))));
  // Nothing is read: the server's writes stall, and it gives up on its own.
  ASSERT_TRUE(server.waitLoad(1, 0));
  ASSERT_TRUE(server.waitLoad(0, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kShortLimit);
  // What the kernels held may still arrive, then the close; never the whole answer.
  EXPECT_LT(client.readToClose().size(), kLargeAnswer);
  EXPECT_TRUE(client.closedByPeer());
  expectServing(server.port());
}

// Two connections A (first) and B are brought into a state each, with a cap
// of two; a third, C, then arrives. What happens to each, case by case.
enum class Phase {
  Fresh,       // connected, nothing sent: waiting for its first request
  Idle,        // answered, waiting for its next request
  MidRequest,  // part of a header sent
  Waiting,     // whole request sent, its answer held back
};

class CappedClient {
 public:
  CappedClient(ServerUnderTest& server, Phase phase, const std::string& name)
      : m_server(server), m_phase(phase), m_name(name), m_client(server.port()) {}

  // Brings the connection into its phase; `open` and `idle` are the server's
  // counts once it is there.
  void enter(std::size_t open, std::size_t idle) {
    switch (m_phase) {
      case Phase::Fresh:
        break;
      case Phase::Idle:
        speak();
        break;
      case Phase::MidRequest:
        ASSERT_TRUE(m_server.waitLoad(open, idle + 1));  // seen idle first, then busy
        ASSERT_TRUE(m_client.send("POST /echo HTTP/1.1\r\nContent-Len"));
        break;
      case Phase::Waiting:
        ASSERT_TRUE(m_client.send(post("/hold", m_name)));
        m_held = m_server.waitHeld(1);
        break;
    }
    ASSERT_TRUE(m_server.waitLoad(open, idle)) << m_name;
  }

  // One request and its answer on this connection.
  void speak() {
    ASSERT_TRUE(m_client.send(post("/echo", m_name)));
    EXPECT_EQ(m_client.readResponse(), keptAnswer("[" + m_name + "]")) << m_name;
  }

  // The connection was closed without a byte of answer.
  void expectClosed() {
    EXPECT_EQ(m_client.readToClose(), "") << m_name;
    EXPECT_TRUE(m_client.closedByPeer()) << m_name;
  }

  // The connection carries on from its phase to an answer.
  void expectServed() {
    switch (m_phase) {
      case Phase::Fresh:
      case Phase::Idle:
        speak();
        break;
      case Phase::MidRequest:
        ASSERT_TRUE(m_client.send("gth: 1\r\n\r\nm"));
        EXPECT_EQ(m_client.readResponse(), keptAnswer("[m]")) << m_name;
        break;
      case Phase::Waiting:
        m_held.at(0).exchange->reply("held", true);
        EXPECT_EQ(m_client.readResponse(), keptAnswer("held")) << m_name;
        break;
    }
  }

 private:
  ServerUnderTest& m_server;
  Phase m_phase;
  std::string m_name;
  RawHttpClient m_client;
  std::vector<ServerUnderTest::Held> m_held;
};

TEST(HttpServerCap, NewConnectionClosesTheOneIdleLongestOrIsRefused) {
  enum class Outcome { AClosed, BClosed, CRefused };
  struct Case {
    const char* name;
    Phase a;
    Phase b;
    bool aSpeaksAgain;  // after B entered its phase
    Outcome outcome;
  };
  const Case cases[] = {
      {"both idle: the one idle longest", Phase::Idle, Phase::Idle, false, Outcome::AClosed},
      {"idle longest, not connected first", Phase::Idle, Phase::Idle, true, Outcome::BClosed},
      {"silent since it connected counts as idle", Phase::Fresh, Phase::Idle, false, Outcome::AClosed},
      {"waiting for its answer is kept", Phase::Waiting, Phase::Idle, false, Outcome::BClosed},
      {"in the middle of a request is kept", Phase::MidRequest, Phase::Fresh, false, Outcome::BClosed},
      {"none idle: the new one is closed at once", Phase::MidRequest, Phase::Waiting, false, Outcome::CRefused},
  };
  auto idleIn = [](Phase phase) -> std::size_t { return phase == Phase::Fresh || phase == Phase::Idle; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServerSettings settings;
    settings.maxConnections = 2;
    ServerUnderTest server(settings);
    server.start();
    CappedClient a(server, c.a, "a");
    a.enter(1, idleIn(c.a));
    CappedClient b(server, c.b, "b");
    b.enter(2, idleIn(c.a) + idleIn(c.b));
    if (c.aSpeaksAgain) a.speak();
    ASSERT_TRUE(server.waitLoad(2, idleIn(c.a) + idleIn(c.b)));

    RawHttpClient newcomer(server.port());
    newcomer.send(post("/echo", "c"));  // may fail once refused
    switch (c.outcome) {
      case Outcome::AClosed:
        EXPECT_EQ(newcomer.readResponse(), keptAnswer("[c]"));
        a.expectClosed();
        b.expectServed();
        break;
      case Outcome::BClosed:
        EXPECT_EQ(newcomer.readResponse(), keptAnswer("[c]"));
        b.expectClosed();
        a.expectServed();
        break;
      case Outcome::CRefused:
        EXPECT_EQ(newcomer.readToClose(), "");
        EXPECT_TRUE(newcomer.closedByPeer());
        a.expectServed();
        b.expectServed();
        break;
    }
    const HttpServerLoad load = server.server().load();
    EXPECT_EQ(load.evicted, c.outcome == Outcome::CRefused ? 0u : 1u);
    EXPECT_EQ(load.refused, c.outcome == Outcome::CRefused ? 1u : 0u);
  }
}

TEST(HttpServerCap, DefaultFollowsTheDescriptorLimit) {
  struct Case {
    std::uint64_t limit;
    std::size_t cap;
  };
  const Case cases[] = {
      {std::numeric_limits<std::uint64_t>::max(), 10000},
      {1048576, 10000},
      {10064, 10000},
      {10063, 9999},
      {1024, 960},
      {256, 192},
      {128, 64},  // from here on the reserve would take most: half the limit
      {100, 50},
      {1, 1},
      {0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defaultMaxConnections(c.limit), c.cap) << c.limit;
  }
}

// The process's descriptors are used up, so that the server's accept fails;
// the limit is lowered for the case and put back after it.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      m_fillers.push_back(fd);
    }
  }
  ~DescriptorsExhausted() { release(); }

  // Frees one descriptor, for a client socket.
  void freeOne() {
    ::close(m_fillers.back());
    m_fillers.pop_back();
  }
  void release() {
    for (const int fd : m_fillers) ::close(fd);
    m_fillers.clear();
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
  }

 private:
  rlimit m_saved{};
  std::vector<int> m_fillers;
};

TEST(HttpServerCap, ClientIsClosedAtOnceWhileDescriptorsAreExhausted) {
  ServerUnderTest server;
  server.start();
  expectServing(server.port());  // every lazily opened descriptor of the server is open now
  {
    DescriptorsExhausted exhausted;
    exhausted.freeOne();
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(post("/echo", "x"));
    // Not left waiting in the listen queue until a descriptor frees up.
    EXPECT_EQ(client.readToClose(), "");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(server.server().load().refused, 1u);
  }
  expectServing(server.port());
}

TEST(HttpServerAsync, HeldRequestsDoNotDelayOthers) {
  ServerUnderTest server;
  server.start();
  constexpr int kHeld = 5;
  std::vector<std::unique_ptr<RawHttpClient>> waiting;
  for (int i = 0; i < kHeld; ++i) {
    waiting.push_back(std::make_unique<RawHttpClient>(server.port()));
    ASSERT_TRUE(waiting.back()->send(post("/hold", std::to_string(i))));
  }
  std::vector<ServerUnderTest::Held> held = server.waitHeld(kHeld);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kHeld));

  // Five requests wait for their answers; a sixth is served meanwhile.
  expectServing(server.port());

  // Answered later, from another thread, in reverse order.
  std::thread answerer([&held] {
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      it->exchange->reply("held-" + it->body, it->keepAlive);
  });
  answerer.join();
  for (int i = 0; i < kHeld; ++i) {
    EXPECT_EQ(waiting[i]->readResponse(), keptAnswer("held-" + std::to_string(i)));
  }
}

TEST(HttpServerAsync, OnlyTheFirstAnswerCounts) {
  ServerUnderTest server;
  server.start();
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.send(post("/hold", "a")));
  auto held = server.waitHeld(1);
  held[0].exchange->reply("first", false);
  held[0].exchange->reply("second", true);
  held[0].exchange->drop();
  EXPECT_EQ(client.readToClose(), closingAnswer("first"));
  EXPECT_TRUE(client.closedByPeer());
}

TEST(HttpServerLifecycle, StopFromAHandlerEndsRun) {
  ServerUnderTest server;
  server.start();
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.send(post("/stop", "")));
  EXPECT_TRUE(server.joinRunner());
  EXPECT_EQ(client.readToClose(), "");
  EXPECT_TRUE(client.closedByPeer());
}

TEST(HttpServerLifecycle, AnswerAfterStopIsDiscarded) {
  ServerUnderTest server;
  server.start();
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.send(post("/hold", "late")));
  auto held = server.waitHeld(1);
  server.server().stop();
  EXPECT_TRUE(server.joinRunner());
  // The connection was closed by the stop; the late answer goes nowhere.
  held[0].exchange->reply("too late", true);
  held.clear();
  EXPECT_EQ(client.readToClose(), "");
  EXPECT_TRUE(client.closedByPeer());
}

TEST(HttpServerLifecycle, StopBeforeRunReturnsAtOnce) {
  ServerUnderTest server;
  server.server().stop();
  server.start();
  EXPECT_TRUE(server.joinRunner());
}

TEST(HttpServerLifecycle, BindFailureMakesRunReturnFalse) {
  ServerUnderTest first;
  first.start();
  struct Case {
    const char* name;
    std::string address;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"port in use", "127.0.0.1", first.port()},
      {"address not on this host", "192.0.2.1", 0},
      {"name that does not resolve", "no-such-host.invalid", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServerSettings settings;
    settings.bindAddress = c.address;
    settings.port = c.port;
    auto second = HttpServer::create(settings);
    EXPECT_FALSE(second->run());
  }
  expectServing(first.port());
}

TEST(HttpServerLifecycle, SignalsReachTheInstalledHandler) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    ServerUnderTest server;
    int received = 0;
    HttpServer* const raw = &server.server();
    server.server().setSignalHandler([&received, raw](int number) {
      received = number;
      raw->stop();
    });
    server.start();
    expectServing(server.port());  // run() is serving, so the signals are caught
    ::kill(::getpid(), signalNumber);
    EXPECT_TRUE(server.joinRunner());
    EXPECT_EQ(received, signalNumber);
  }
}

}  // namespace
}  // namespace Veko::Gateway
