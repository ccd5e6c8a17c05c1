#pragma once
// A whole gateway in the test process: a simulated front on a free port, the
// engine, the service serving HTTP on a free port of 127.0.0.1 from a thread
// of its own, and plain HTTP requests over loopback. Log lines of the root
// logger are collected so that tests can look for the service's own lines.

#include "RestAPI/RestService.h"
#include "TradeApi/TradeApiFactory.h"
#include "common/Log.h"
#include "common/LogBytes.h"
#include "common/XmlConfig.h"
#include "front-sim/Simulator.h"
#include "restapi/RawHttpClient.h"
#include "support/AnswerRecorder.h"
#include "transport/RpcEngine.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>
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

// Collects the messages of every event that reaches the root logger, from any
// thread. The service hands GBK to the logging library, which decodes it with
// the process's (ASCII) charset: each byte outside ASCII arrives as '?', so
// expected texts are compared in that same form.
class LogCapture : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    const std::string message = Veko::Base::Common::messageBytes(event->getMessage());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({event->getLevel()->toInt(), message});
  }
  void close() override {}
  bool requiresLayout() const override { return false; }

  // How many lines of this level carry exactly this UTF-8 message.
  int count(const log4cxx::LevelPtr& level, const std::string& utf8) const {
    return countMatching(level, utf8, false);
  }
  // How many lines of this level start with this UTF-8 text.
  int countStartingWith(const log4cxx::LevelPtr& level, const std::string& utf8) const {
    return countMatching(level, utf8, true);
  }

  // Every line, for failure messages.
  std::string dump() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string all;
    for (const auto& line : m_lines) all += std::to_string(line.level) + " " + line.message + "\n";
    return all;
  }

 private:
  int countMatching(const log4cxx::LevelPtr& level, const std::string& utf8, bool prefix) const {
    const std::string written = Veko::Base::Common::toGbk(utf8);
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& line : m_lines) {
      if (line.level != level->toInt()) continue;
      n += prefix ? line.message.rfind(written, 0) == 0 : line.message == written;
    }
    return n;
  }

  struct Line {
    int level;
    std::string message;
  };
  mutable std::mutex m_mutex;
  std::vector<Line> m_lines;
};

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
};

inline Veko::FrontSim::SimulatorConfig frontConfig(const GatewayOptions& options) {
  Veko::FrontSim::SimulatorConfig config;
  config.demoBook = options.demoBook;
  return config;
}

class RunningGateway {
 public:
  explicit RunningGateway(const GatewayOptions& options = GatewayOptions()) : m_front(frontConfig(options)) {
    m_capture = std::make_shared<LogCapture>();
    log4cxx::Logger::getRootLogger()->addAppender(m_capture);
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getInfo());
    // The library makes its level objects on first use; make them here,
    // before the service's threads race to do it.
    log4cxx::Level::getError();
    log4cxx::Level::getWarn();
    log4cxx::Level::getDebug();

    m_front.refuseLogins(options.refuseLogins);
    EXPECT_TRUE(m_front.start());

    char pattern[] = "/tmp/gateway-service-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    const std::string path = m_dir + "/config.xml";
    std::ofstream(path) << "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/></APP>"
                        << "<TradeAPI><item key=\"host\" value=\"tcp://localhost:" << m_front.port() << "\"/>"
                        << "<item key=\"userID\" value=\"" << options.userId << "\"/>"
                        << "<item key=\"passwd\" value=\"demo\"/>"
                        << "<item key=\"accountID\" value=\"DEMO001\"/></TradeAPI></configure>";
    auto config = std::make_shared<Veko::Base::Common::XmlConfig>();
    EXPECT_EQ(config->load(path), 0);

    m_engine = std::make_shared<Veko::Base::Rpc::RpcEngine>();
    m_engine->start();
    std::shared_ptr<const Veko::Base::Common::Clock> clock = Veko::Base::Common::systemClock();
    if (options.clock) clock = options.clock;
    m_service = std::make_shared<RestService>(m_engine->workerService().get_executor(),
                                              Veko::createTradeApi(options.settings.reconnectDelay),
                                              options.settings, clock);
    EXPECT_TRUE(m_service->init(config));
    m_server = std::thread([service = m_service] { service->start(); });
    EXPECT_TRUE(eventually([this] { return m_service->listenPort() != 0; }));
  }

  ~RunningGateway() {
    m_service->requestStop();
    m_server.join();
    m_engine->stop();
    m_engine->join();
    m_service.reset();
    m_front.stop();
    log4cxx::Logger::getRootLogger()->removeAppender(m_capture);
    std::remove((m_dir + "/config.xml").c_str());
    ::rmdir(m_dir.c_str());
  }

  bool waitReady() {
    return eventually([this] { return m_service->isReady(); });
  }

  Veko::FrontSim::Simulator& front() { return m_front; }
  RestService& service() { return *m_service; }
  const LogCapture& log() const { return *m_capture; }
  std::uint16_t port() const { return m_service->listenPort(); }

  // One request on a connection of its own.
  HttpResult post(const std::string& path, const std::string& body) {
    RawHttpClient client(port());
    return roundTrip(client, httpRequest("POST", path, body));
  }

 private:
  std::shared_ptr<LogCapture> m_capture;
  Veko::FrontSim::Simulator m_front;
  std::string m_dir;
  std::shared_ptr<Veko::Base::Rpc::RpcEngine> m_engine;
  std::shared_ptr<RestService> m_service;
  std::thread m_server;
};

}  // namespace Veko::Gateway::Test
