#pragma once
// A whole gateway in the test process: a simulated front on a free port, the
// engine, the service serving HTTP on a free port of 127.0.0.1 from a thread
// of its own, and plain HTTP requests over loopback. Log lines of the root
// logger are collected so that tests can look for the service's own lines.

#include "restapi/RawHttpClient.h"
#include "support/AnswerRecorder.h"
#include "support/InProcessGateway.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Veko::Gateway::Test {

using namespace std::chrono_literals;

// Generous bound on things that happen "soon" (a login, a push); tests wait
// for the event, never for a time.
constexpr std::chrono::milliseconds kSoon{10000};

template <class Predicate>
inline bool eventually(Predicate predicate, std::chrono::milliseconds limit = kSoon) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct HttpResult {
  std::string head;  // status line and headers
  std::string body;
  bool closed = false;  // the server ended the connection after this answer
};

inline std::string httpRequest(const std::string& method, const std::string& path, const std::string& body,
                               const std::string& version = "HTTP/1.1", const std::string& headers = "") {
  return method + " " + path + " " + version +
         "\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
         body;
}

// Sends one request on `client` and reads its answer.
inline HttpResult roundTrip(RawHttpClient& client, const std::string& request) {
  HttpResult result;
  EXPECT_TRUE(client.send(request));
  const std::string response = client.readResponse();
  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string::npos) {
    result.closed = client.closedByPeer();
    return result;
  }
  result.head = response.substr(0, split + 2);
  result.body = response.substr(split + 4);
  result.closed = client.closedByPeer();
  recordAnswer(request, result.head, result.body);
  return result;
}

// Texts of the front's records reach the answers byte for byte, and the
// simulated front leaves some of them uninitialised; the reader here wants
// UTF-8, so bytes outside ASCII are read as '?'.
inline boost::property_tree::ptree parseJson(const std::string& body) {
  boost::property_tree::ptree tree;
  std::string ascii = body;
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  std::istringstream in(ascii);
  try {
    boost::property_tree::read_json(in, tree);
  } catch (const boost::property_tree::ptree_error&) {
    ADD_FAILURE() << "not JSON: " << body;
  }
  return tree;
}

// The document the operator listener's answers are checked against.
inline const std::string kOperatorDocument = "docs/operator-openapi.yaml";

// One request to the operator listener on a connection of its own.
inline HttpResult operatorRequest(std::uint16_t port, const std::string& method, const std::string& target,
                                  const std::string& body = "", const std::string& headers = "") {
  RawHttpClient client(port);
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
  HttpResult result;
  EXPECT_TRUE(client.send(request));
  const std::string response = client.readResponse();
  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string::npos) return result;
  result.head = response.substr(0, split + 2);
  result.body = response.substr(split + 4);
  result.closed = client.closedByPeer();
  recordAnswer(request, result.head, result.body, kOperatorDocument);
  return result;
}

// The status code of an answer, 0 without one.
inline int statusOf(const HttpResult& result) {
  return result.head.size() > 12 ? std::atoi(result.head.c_str() + 9) : 0;
}

// A header's value, "" when absent.
inline std::string headerOf(const HttpResult& result, const std::string& name) {
  const std::size_t at = result.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 4;
  return result.head.substr(from, result.head.find("\r\n", from) - from);
}

inline std::string notReadyBody() {
  return "{\n    \"error_id\": \"1\",\n    \"error_msg\": "
         "\"RestAPI还未登入Talvane交易系统或数据同步未完成\"\n}\n";
}

inline std::string errorBody(int id, const std::string& message) {
  return "{\n    \"error_id\": \"" + std::to_string(id) + "\",\n    \"error_msg\": \"" + message + "\"\n}\n";
}

struct GatewayOptions {
  GatewayOptions() { settings.reconnectDelay = std::chrono::milliseconds(200); }

  bool refuseLogins = false;
  GatewaySettings settings;
  // The gateway's clock; the system's when not set.
  std::shared_ptr<Veko::Base::Common::ManualClock> clock;
  std::string userId = "demo";
  // The simulated front's demo book; false: the account starts empty.
  bool demoBook = true;
  // More configuration under <configure>.
  std::string extraConfig;
};

// The in-process gateway of tests/support, with its root log lines collected.
class RunningGateway {
 public:
  explicit RunningGateway(const GatewayOptions& options = GatewayOptions())
      : m_log(captureInfo()), m_gateway(inProcessOptions(options)) {
    EXPECT_TRUE(m_gateway.ok()) << m_gateway.failure();
  }

  bool waitReady() { return m_gateway.waitReady(kSoon); }

  Veko::FrontSim::Simulator& front() { return m_gateway.front(); }
  RestService& service() { return m_gateway.service(); }
  const Veko::Test::LogCapture& log() const { return *m_log; }
  std::uint16_t port() const { return m_gateway.port(); }

  // One request on a connection of its own.
  HttpResult post(const std::string& path, const std::string& body) {
    RawHttpClient client(port());
    return roundTrip(client, httpRequest("POST", path, body));
  }

 private:
  static std::unique_ptr<Veko::Test::LogCapture> captureInfo() {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getInfo());
    return std::make_unique<Veko::Test::LogCapture>();
  }
  static Veko::Test::InProcessGatewayOptions inProcessOptions(const GatewayOptions& options) {
    Veko::Test::InProcessGatewayOptions in;
    in.settings = options.settings;
    in.clock = options.clock;
    in.front.demoBook = options.demoBook;
    in.refuseLogins = options.refuseLogins;
    in.userId = options.userId;
    in.extraConfig = options.extraConfig;
    return in;
  }

  // Attached before the gateway starts, detached after it stopped.
  std::unique_ptr<Veko::Test::LogCapture> m_log;
  Veko::Test::InProcessGateway m_gateway;
};

}  // namespace Veko::Gateway::Test
