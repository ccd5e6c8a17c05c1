#include "RestAPI/HttpServer.h"

#include "RawHttpClient.h"
#include "RestAPI/HttpExchange.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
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
