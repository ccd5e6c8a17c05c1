#pragma once
// The operator listener as the gateway offers it: the server of its own
// port with the health check, the metrics and the event stream; the order
// API and the page add their routes before it starts.
//
//   GET /health    public; 200 when ready, 503 otherwise
//   GET /metrics   Prometheus text
//   GET /events    the event stream (WebSocket or Server-Sent Events)

#include "RestAPI/EventHub.h"
#include "RestAPI/GatewayMetrics.h"
#include "RestAPI/OperatorConfig.h"
#include "RestAPI/OperatorServer.h"
#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingClient.h"
#include "RestAPI/TradingSession.h"
#include "common/Clock.h"
#include "common/MetricsRegistry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Veko::Gateway {

class OperatorListener {
 public:
  // What the listener shows; everything here outlives it.
  struct Sources {
    const TradingSession& session;
    TradingCache& cache;
    TradingClient& client;
    GatewayMetrics& metrics;
    Veko::Base::Common::MetricsRegistry& registry;
    std::shared_ptr<const Veko::Base::Common::Clock> clock;
    std::string front;  // host:port of the trading front, as configured
  };

  OperatorListener(const OperatorConfig& config, Sources sources);
  ~OperatorListener();
  OperatorListener(const OperatorListener&) = delete;
  OperatorListener& operator=(const OperatorListener&) = delete;

  // Where the cache publishes its events.
  const std::shared_ptr<EventHub>& hub() const { return m_hub; }
  // For more routes, before start().
  OperatorServer& server() { return *m_server; }

  // False, with an ERROR line, when the address cannot be bound.
  bool start();
  void stop();
  std::uint16_t port() const { return m_server->port(); }

  // The body of GET /health.
  std::string healthJson() const;

 private:
  void registerMetrics();

  Sources m_sources;
  std::shared_ptr<EventHub> m_hub;
  std::shared_ptr<OperatorServer> m_server;
};

}  // namespace Veko::Gateway
