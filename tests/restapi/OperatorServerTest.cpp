#include "RestAPI/OperatorServer.h"

#include "support/EventStreamClients.h"
#include "RawHttpClient.h"
#include "RestAPI/JsonWriter.h"
#include "RestAPI/OperatorRequest.h"
#include "RestAPI/OperatorResponder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace Veko::Gateway {
namespace {

using Test::Headers;
using Test::RawHttpClient;
using Test::upgradeAnswer;

struct Response {
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;

  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "<none>" : found->second;
  }
};

// Anything that does not start with "HTTP/1." or lacks the blank line ending the header block
// comes back as status 0 with no headers or body, so a closed or truncated connection fails the
// status checks instead of crashing the parse.
Response parse(const std::string& text) {
  Response response;
  const std::size_t headerEnd = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.", 0) != 0 || headerEnd == std::string::npos) return response;
  // Offset 9 skips "HTTP/1.x " to the code: in "HTTP/1.1 404 Not Found" the character at index 9
  // is the '4', and atoi stops at the following space, giving 404.
  response.status = std::atoi(text.c_str() + 9);
  std::size_t line = text.find("\r\n") + 2;
  while (line < headerEnd) {
    const std::size_t end = text.find("\r\n", line);
    const std::string field = text.substr(line, end - line);
    const std::size_t colon = field.find(':');
    // Splits each line at its first colon and starts the value two characters later, skipping ":
    // ".
    response.headers.emplace(field.substr(0, colon), field.substr(colon + 2));
    line = end + 2;
  }
  // Everything after the blank line is the body; it is not cut to Content-Length here, and the
  // tests compare that header to the body size themselves.
  response.body = text.substr(headerEnd + 4);
  return response;
}

std::string request(const std::string& method, const std::string& target, const std::string& headers = "",
                    const std::string& body = "", const std::string& version = "1.1") {
  std::string text = method + " " + target + " HTTP/" + version + "\r\nHost: 127.0.0.1\r\n" + headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// What a handler saw, as JSON: its path parameters and query.
std::string echo(const OperatorRequest& request) {
  JsonWriter writer;
  writer.beginObject();
  writer.key("method").string(request.method());
  writer.key("params").beginObject();
  for (const auto& [name, value] : request.pathParameters()) writer.key(name).string(value);
  writer.endObject();
  // Query pairs go out as an array of two-element arrays, keeping their order and repeated names,
  // e.g. y twice in RoutesByMethodAndPath.
  writer.key("query").beginArray();
  for (const auto& [name, value] : request.queryParameters()) writer.beginArray().string(name).string(value).endArray();
  writer.endArray();
  writer.key("body").string(request.body());
  writer.endObject();
  return writer.take();
}

class ServerUnderTest {
 public:
  // The address and port are always overridden, so a caller's settings only choose limits, token
  // and timeouts; port 0 lets the system pick a free port, read back through port().
  explicit ServerUnderTest(OperatorServerSettings settings = {}) {
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    m_server = OperatorServer::create(settings);
    // Shared by the order routes, so a test can see which method, parameters, query and body the
    // server passed on.
    const auto answerEcho = [](const OperatorRequest& request, const std::shared_ptr<OperatorResponder>& responder) {
      responder->respond(OperatorAnswer::json(200, echo(request)));
    };
    m_server->addRoute("GET", "/health", RouteAccess::Public,
                       [](const OperatorRequest&, const std::shared_ptr<OperatorResponder>& responder) {
                         responder->respond(OperatorAnswer::json(200, R"({"status":"ok"})"));
                       });
    m_server->addRoute("GET", "/orders/{id}", RouteAccess::Protected, answerEcho);
    m_server->addRoute("DELETE", "/orders/{id}", RouteAccess::Protected, answerEcho);
    m_server->addRoute("POST", "/orders", RouteAccess::Protected, answerEcho);
    // Returns without answering; AnswersLaterFromAnotherThread expects the server to answer 500 in
    // its place.
    m_server->addRoute("GET", "/silent", RouteAccess::Protected,
                       [](const OperatorRequest&, const std::shared_ptr<OperatorResponder>&) {});
    // Runs on the server's side: parks the responder under the mutex and wakes waitHeld(), leaving
    // the answer to the test.
    m_server->addRoute("GET", "/held", RouteAccess::Protected,
                       [this](const OperatorRequest&, const std::shared_ptr<OperatorResponder>& responder) {
                         std::lock_guard<std::mutex> lock(m_mutex);
                         m_held.push_back(responder);
                         m_changed.notify_all();
                       });
    // The subscriber callback does nothing, so the /events requests in the token and origin tests
    // exercise only access checks and the upgrade answer.
    m_server->setEventSource(std::make_shared<EventHub>(),
                             [](std::optional<std::uint64_t>, const std::shared_ptr<EventSubscriber>&) {});
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void
    // and cannot be used in a constructor.
    EXPECT_TRUE(m_server->start());
  }
  ~ServerUnderTest() { m_server->stop(); }

  OperatorServer& server() { return *m_server; }
  std::shared_ptr<OperatorServer> shared() { return m_server; }
  std::uint16_t port() const { return m_server->port(); }

  // Blocks without a timeout until some /held request has been parked, then takes the oldest one.
  std::shared_ptr<OperatorResponder> waitHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_held.empty(); });
    auto held = m_held.front();
    m_held.erase(m_held.begin());
    return held;
  }

  // Each call opens a fresh connection, sends one request and reads one answer.
  Response ask(const std::string& text) {
    RawHttpClient client(port());
    client.send(text);
    return parse(client.readResponse());
  }

 private:
  std::shared_ptr<OperatorServer> m_server;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::shared_ptr<OperatorResponder>> m_held;
};

// The 404 problem body names the path that was asked for.
const std::string kNotFound = R"({"type":"about:blank","title":"Not Found","status":404,"detail":"Nothing is served at /nope."})";

TEST(OperatorServer, RoutesByMethodAndPath) {
  ServerUnderTest server;
  struct Case {
    std::string request;
    int status;
    // An empty body string skips the exact body comparison.
    std::string body;   // exact, when given
    std::string allow;  // for a 405
  };
  // "%2F" decodes to "/" inside the id, giving "A/1" instead of a longer path; "+" becomes a space
  // and "%41" becomes "A" in the query. Trailing slashes match no route (404); a known path with
  // another method gets 405 with Allow listing its registered methods in registration order, e.g.
  // "GET, DELETE"; a bad escape gets 400.
  const Case cases[] = {
      {request("GET", "/health"), 200, R"({"status":"ok"})", ""},
      {request("GET", "/orders/A%2F1?x=a+b&y=%41&y=2"), 200,
       R"({"method":"GET","params":{"id":"A/1"},"query":[["x","a b"],["y","A"],["y","2"]],"body":""})", ""},
      {request("DELETE", "/orders/7"), 200, R"({"method":"DELETE","params":{"id":"7"},"query":[],"body":""})", ""},
      {request("POST", "/orders", "", R"({"qty":1})"), 200,
       R"({"method":"POST","params":{},"query":[],"body":"{\"qty\":1}"})", ""},
      {request("GET", "/nope"), 404, kNotFound, ""},
      {request("GET", "/orders/"), 404, "", ""},
      {request("GET", "/health/"), 404, "", ""},
      {request("PUT", "/orders/7"), 405, "", "GET, DELETE"},
      {request("POST", "/health"), 405, "", "GET"},
      {request("GET", "/orders"), 405, "", "POST"},
      {request("GET", "/orders/%zz"), 400, "", ""},
  };
  // All on one connection: every answer keeps it.
  RawHttpClient client(server.port());
  // All cases share one connection, so every answer, including 404, 405 and 400, must leave it
  // open or the next send or read fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(client.send(c.request));
    const Response response = parse(client.readResponse());
    EXPECT_EQ(response.status, c.status);
    // Holds for every answer: the declared length matches the body that parse() split off.
    EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body);
    }
    // Error answers are problem JSON whose body repeats the status, e.g. "\"status\":405".
    if (c.status >= 400) {
      EXPECT_EQ(response.header("Content-Type"), "application/problem+json");
      EXPECT_NE(response.body.find("\"status\":" + std::to_string(c.status)), std::string::npos) << response.body;
    } else {
      EXPECT_EQ(response.header("Content-Type"), "application/json");
    }
    // Only 405 answers may carry Allow.
    EXPECT_EQ(response.header("Allow"), c.allow.empty() ? "<none>" : c.allow);
  }
}

TEST(OperatorServer, KeepsConnectionsByHttp11Rules) {
  ServerUnderTest server;
  struct Case {
    std::string version;
    std::string connection;
    bool kept;
    std::string answered;  // the Connection field of the answer
  };
  // HTTP/1.1 stays open unless the client says close, and the answer then says close too; HTTP/1.0
  // closes unless it asks for Keep-Alive, which the answer confirms in lower case.
  const Case cases[] = {
      {"1.1", "", true, "<none>"},
      {"1.1", "Connection: close\r\n", false, "close"},
      {"1.0", "", false, "<none>"},
      {"1.0", "Connection: Keep-Alive\r\n", true, "keep-alive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.connection);
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.send(request("GET", "/health", c.connection, "", c.version)));
    const Response first = parse(client.readResponse());
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("Connection"), c.answered);
    // A kept connection must serve a second request; otherwise the server must close it without
    // sending anything more.
    if (c.kept) {
      ASSERT_TRUE(client.send(request("GET", "/health", c.connection, "", c.version)));
      EXPECT_EQ(parse(client.readResponse()).status, 200);
    } else {
      EXPECT_EQ(client.readToClose(), "");
      EXPECT_TRUE(client.closedByPeer());
    }
  }
}

TEST(OperatorServer, RefusesOversizedAndMalformedRequests) {
  OperatorServerSettings settings;
  settings.maxBodyBytes = 1000;
  settings.maxHeaderBytes = 2048;
  ServerUnderTest server(settings);
  // A single 3000-byte field alone exceeds the 2048-byte header limit.
  const std::string bigHeader = "X-Filler: " + std::string(3000, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closed;
  };
  // 1000 bytes is exactly maxBodyBytes and passes. The declared case sends only headers, so the
  // 413 comes before any body bytes. The chunk size 3e9 is hex for 1001, one byte over, with all
  // 1001 bytes sent. Malformed or oversized framing closes the connection, while a bad escape in
  // an otherwise framed request leaves it open.
  const Case cases[] = {
      {"body at the limit", request("POST", "/orders", "", std::string(1000, 'b')), 200, false},
      {"declared body above the limit", "POST /orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1001\r\n\r\n",
       413, true},
      {"chunked body above the limit",
       "POST /orders HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" +
           std::string(1001, 'c') + "\r\n0\r\n\r\n",
       413, true},
      {"header above the limit", request("GET", "/health", bigHeader), 431, true},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400, true},
      {"bad escape in the target", request("GET", "/orders/%4"), 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.send(c.request));
    const Response response = parse(client.readResponse());
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    // A refused request whose framing cannot be trusted must announce close and then close.
    if (c.closed) {
      EXPECT_EQ(response.header("Connection"), "close");
      EXPECT_EQ(client.readToClose(), "");
      EXPECT_TRUE(client.closedByPeer());
    } else {
      // The connection stays usable after a 400 for a well-framed request.
      ASSERT_TRUE(client.send(request("GET", "/health")));
      EXPECT_EQ(parse(client.readResponse()).status, 200);
    }
  }
}

TEST(OperatorServer, ProtectedRoutesNeedTheToken) {
  OperatorServerSettings settings;
  settings.token = "s3cret";
  ServerUnderTest server(settings);
  // Challenge for a request that brought no bearer credential; kRefused adds invalid_token when
  // one was given but did not match.
  const std::string kAsked = "Bearer realm=\"operator\"";
  const std::string kRefused = "Bearer realm=\"operator\", error=\"invalid_token\"";
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string challenge;
  };
  // The token is compared whole (a prefix or a longer value fails) with a case-insensitive scheme;
  // the query token is percent-decoded before comparison ("%63" is "c"); a wrong header refuses
  // the request even when the query is right; an unknown path is 404 before any token check; the
  // event stream is protected too.
  const Case cases[] = {
      {"public route, no token", request("GET", "/health"), 200, ""},
      {"no token", request("GET", "/orders/1"), 401, kAsked},
      {"another scheme", request("GET", "/orders/1", "Authorization: Basic czNjcmV0\r\n"), 401, kAsked},
      {"right header", request("GET", "/orders/1", "Authorization: Bearer s3cret\r\n"), 200, ""},
      {"scheme in any case", request("GET", "/orders/1", "Authorization: bearer s3cret\r\n"), 200, ""},
      {"wrong header", request("GET", "/orders/1", "Authorization: Bearer s3creT\r\n"), 401, kRefused},
      {"a prefix", request("GET", "/orders/1", "Authorization: Bearer s3cre\r\n"), 401, kRefused},
      {"longer", request("GET", "/orders/1", "Authorization: Bearer s3crets3cret\r\n"), 401, kRefused},
      {"right query", request("GET", "/orders/1?token=s3cret"), 200, ""},
      {"escaped query", request("GET", "/orders/1?token=s3%63ret"), 200, ""},
      {"wrong query", request("GET", "/orders/1?token=nope"), 401, kRefused},
      {"wrong header, right query",
       request("GET", "/orders/1?token=s3cret", "Authorization: Bearer nope\r\n"), 401, kRefused},
      {"unknown path, no token", request("GET", "/nope"), 404, ""},
      {"protected stream, no token", request("GET", "/events"), 401, kAsked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response response = server.ask(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("WWW-Authenticate"), c.challenge.empty() ? "<none>" : c.challenge);
  }
}

TEST(OperatorServer, RefusesPagesOfAnotherOrigin) {
  struct Case {
    const char* name;
    bool upgrade;  // a WebSocket to /events, else a POST /orders
    std::string token;
    Headers headers;
    unsigned status;
  };
  // An Origin must match the Host including its port, while requests with no Origin pass. A
  // mismatching Origin is refused even with a valid token. A Host other than the loopback address
  // or localhost is refused unless a token is configured and given.
  const Case cases[] = {
      {"upgrade from another origin", true, "", {{"Host", "127.0.0.1"}, {"Origin", "http://evil.example"}}, 403},
      {"upgrade from another port", true, "", {{"Host", "127.0.0.1:1"}, {"Origin", "http://127.0.0.1:2"}}, 403},
      {"upgrade from the same origin", true, "", {{"Host", "127.0.0.1:1"}, {"Origin", "http://127.0.0.1:1"}}, 101},
      {"upgrade from a tool", true, "", {{"Host", "127.0.0.1"}}, 101},
      {"form post from another origin", false, "", {{"Host", "127.0.0.1"}, {"Origin", "http://evil.example"}}, 403},
      {"with a token too", false, "t",
       {{"Host", "127.0.0.1"}, {"Authorization", "Bearer t"}, {"Origin", "http://evil.example"}}, 403},
      {"a rebound name, no token", true, "",
       {{"Host", "evil.example:8081"}, {"Origin", "http://evil.example:8081"}}, 403},
      {"a name, no token", false, "", {{"Host", "gateway.example"}}, 403},
      {"a name, with a token", false, "t", {{"Host", "gateway.example"}, {"Authorization", "Bearer t"}}, 200},
      {"localhost, no token", false, "", {{"Host", "localhost:8081"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorServerSettings settings;
    settings.token = c.token;
    // Each case gets its own server because the token differs per case.
    ServerUnderTest server(settings);
    if (c.upgrade) {
      // 101 means the server switched protocols; 403 means it refused the origin before upgrading.
      EXPECT_EQ(parse(upgradeAnswer(server.port(), "/events", c.headers)).status, static_cast<int>(c.status));
      continue;
    }
    // Built by hand rather than with request(), which always adds its own Host field while these
    // cases supply their own.
    std::string text = "POST /orders HTTP/1.1\r\n";
    for (const auto& [name, value] : c.headers) text += name + ": " + value + "\r\n";
    EXPECT_EQ(server.ask(text + "Content-Length: 0\r\n\r\n").status, static_cast<int>(c.status));
  }
}

TEST(OperatorServer, AnswersLaterFromAnotherThread) {
  ServerUnderTest server;
  RawHttpClient waiting(server.port());
  ASSERT_TRUE(waiting.send(request("GET", "/held")));
  // Returns only once the handler has parked the responder, so the request is surely in flight.
  const auto responder = server.waitHeld();
  // The listener goes on serving meanwhile.
  EXPECT_EQ(server.ask(request("GET", "/health")).status, 200);
  // The first respond() wins; the second one's body is checked below never to reach the client.
  std::thread([responder] {
    responder->respond(OperatorAnswer::json(202, R"({"late":true})"));
    responder->respond(OperatorAnswer::json(200, "ignored"));
  }).join();
  const Response late = parse(waiting.readResponse());
  EXPECT_EQ(late.status, 202);
  EXPECT_EQ(late.body, R"({"late":true})");
  // The connection is kept for the next request.
  ASSERT_TRUE(waiting.send(request("GET", "/health")));
  EXPECT_EQ(parse(waiting.readResponse()).status, 200);

  // /silent dropped its responder without answering, and the client still gets a 500 problem
  // answer.
  const Response forgotten = server.ask(request("GET", "/silent"));
  EXPECT_EQ(forgotten.status, 500);
  EXPECT_EQ(forgotten.header("Content-Type"), "application/problem+json");
}

TEST(OperatorServer, StopClosesConnectionsAndDropsLateAnswers) {
  // Held by unique_ptr so the wrapper, and with it the last strong reference to the server, can be
  // dropped mid-test.
  auto server = std::make_unique<ServerUnderTest>();
  std::weak_ptr<OperatorServer> weak = server->shared();
  RawHttpClient idle(server->port());
  RawHttpClient waiting(server->port());
  ASSERT_TRUE(idle.send(request("GET", "/health")));
  EXPECT_EQ(parse(idle.readResponse()).status, 200);
  ASSERT_TRUE(waiting.send(request("GET", "/held")));
  auto responder = server->waitHeld();

  // Both the idle connection and the one waiting on a held request must be closed, the waiting one
  // without any answer.
  server->server().stop();
  EXPECT_EQ(idle.readToClose(), "");
  EXPECT_TRUE(idle.closedByPeer());
  EXPECT_EQ(waiting.readToClose(), "");
  // Answering after stop() must not reach the closed connection or fail.
  responder->respond(OperatorAnswer::json(200, "{}"));
  responder.reset();
  // The wrapper's destructor calls stop() a second time, which must be harmless; afterwards the
  // weak pointer shows that no connection or responder kept another strong reference.
  server.reset();
  EXPECT_TRUE(weak.expired());  // nothing kept it alive
}

TEST(OperatorServer, ClosesConnectionsBeyondTheCap) {
  OperatorServerSettings settings;
  settings.maxConnections = 2;
  ServerUnderTest server(settings);
  RawHttpClient first(server.port());
  RawHttpClient second(server.port());
  // Both are answered first, so both count as open before the third arrives.
  for (RawHttpClient* client : {&first, &second}) {
    ASSERT_TRUE(client->send(request("GET", "/health")));
    EXPECT_EQ(parse(client->readResponse()).status, 200);
  }
  // The third connection over maxConnections is closed without an answer and counted as refused,
  // while the two open ones stay counted.
  RawHttpClient third(server.port());
  EXPECT_EQ(third.readToClose(), "");
  EXPECT_TRUE(third.closedByPeer());
  EXPECT_EQ(server.server().refusedConnections(), 1u);
  EXPECT_EQ(server.server().openConnections(), 2u);
}

TEST(OperatorServer, ClosesIdleConnections) {
  OperatorServerSettings settings;
  // After one answer the kept connection sits idle past 50 ms and the server must close it while
  // the client is still reading.
  settings.idleTimeout = std::chrono::milliseconds(50);
  ServerUnderTest server(settings);
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.send(request("GET", "/health")));
  EXPECT_EQ(parse(client.readResponse()).status, 200);
  EXPECT_EQ(client.readToClose(), "");
  EXPECT_TRUE(client.closedByPeer());
}

TEST(OperatorServer, ReportsAPortInUse) {
  ServerUnderTest first;
  OperatorServerSettings settings;
  settings.bindAddress = "127.0.0.1";
  // The same address and port the first server already holds, so start() must report failure;
  // stop() is still called on a server that never started.
  settings.port = first.port();
  const auto second = OperatorServer::create(settings);
  EXPECT_FALSE(second->start());
  second->stop();
}

}  // namespace
}  // namespace Veko::Gateway
