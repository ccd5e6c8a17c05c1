#pragma once
// A whole gateway inside the test process: a simulated front on a free
// loopback port, the engine, and the service serving HTTP on a free port of
// 127.0.0.1 from a thread of its own, in the order the product starts and
// stops them. Its configuration is text; the extra keys of a test go under
// the configure element.
//
// No test framework here: the fuzz targets use it too. Whatever fails while
// starting is in failure(); the gateway is then not usable.

#include "RestAPI/RestService.h"
#include "TradeApi/TradeApiFactory.h"
#include "common/XmlConfig.h"
#include "front-sim/Simulator.h"
#include "transport/RpcEngine.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace Veko::Test {

struct InProcessGatewayOptions {
  InProcessGatewayOptions() { settings.reconnectDelay = std::chrono::milliseconds(200); }

  Veko::Gateway::GatewaySettings settings;
  // The gateway's clock; the system's when not set.
  std::shared_ptr<const Veko::Base::Common::Clock> clock;
  Veko::FrontSim::SimulatorConfig front;
  bool refuseLogins = false;
  std::string userId = "demo";
  // More configuration, as XML elements under <configure> ("<Operator>...</Operator>").
  std::string extraConfig;
};

class InProcessGateway {
 public:
  explicit InProcessGateway(const InProcessGatewayOptions& options = InProcessGatewayOptions())
      : m_front(options.front) {
    m_front.refuseLogins(options.refuseLogins);
    if (!m_front.start()) {
      m_failure = "the simulated front cannot listen";
      return;
    }
    auto config = std::make_shared<Veko::Base::Common::XmlConfig>();
    if (config->loadText(configText(m_front.port(), options.userId, options.extraConfig)) != 0) {
      m_failure = "the configuration text is not XML";
      return;
    }
    m_engine = std::make_shared<Veko::Base::Rpc::RpcEngine>();
    m_engine->start();
    m_service = std::make_shared<Veko::Gateway::RestService>(
        m_engine->workerService().get_executor(), Veko::createTradeApi(options.settings.reconnectDelay),
        options.settings, options.clock ? options.clock : Veko::Base::Common::systemClock());
    if (!m_service->init(config)) {
      m_failure = "the gateway refuses its configuration";
      return;
    }
    m_server = std::thread([service = m_service] { service->start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_service->listenPort() == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        m_failure = "the gateway does not listen";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  ~InProcessGateway() {
    if (m_service) m_service->requestStop();
    if (m_server.joinable()) m_server.join();
    if (m_engine) {
      m_engine->stop();
      m_engine->join();
    }
    m_service.reset();
    m_front.stop();
  }
  InProcessGateway(const InProcessGateway&) = delete;
  InProcessGateway& operator=(const InProcessGateway&) = delete;

  bool ok() const { return m_failure.empty(); }
  const std::string& failure() const { return m_failure; }

  // Logged in and synchronised within `limit`.
  bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ok() || !m_service->isReady()) {
      if (!ok() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  Veko::FrontSim::Simulator& front() { return m_front; }
  Veko::Gateway::RestService& service() { return *m_service; }
  std::uint16_t port() const { return m_service ? m_service->listenPort() : 0; }

  static std::string configText(int frontPort, const std::string& userId, const std::string& extra) {
    return "<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/></APP>"
           "<TradeAPI><item key=\"host\" value=\"tcp://localhost:" +
           std::to_string(frontPort) + "\"/><item key=\"userID\" value=\"" + userId +
           "\"/><item key=\"passwd\" value=\"demo\"/><item key=\"accountID\" value=\"DEMO001\"/></TradeAPI>" +
           extra + "</configure>";
  }

 private:
  Veko::FrontSim::Simulator m_front;
  std::shared_ptr<Veko::Base::Rpc::RpcEngine> m_engine;
  std::shared_ptr<Veko::Gateway::RestService> m_service;
  std::thread m_server;
  std::string m_failure;
};

}  // namespace Veko::Test
