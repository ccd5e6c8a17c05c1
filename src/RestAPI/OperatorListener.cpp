/*
 * Builds the gateway's operator listener from the config and the shared sources. The constructor
 * creates the event hub and the server, then registers the health and metrics routes, the event
 * source, the dashboard routes and the hub's metric callbacks. start and stop forward to the
 * server. The health route's body comes from healthJson, which reads the session, the cache, the
 * client's traffic, the metrics and the hub, so any of them can change what /health reports.
 */
#include "RestAPI/OperatorListener.h"

#include "RestAPI/DashboardRoutes.h"
#include "RestAPI/JsonWriter.h"
#include "RestAPI/OperatorResponder.h"
#include "common/PrometheusText.h"

namespace Veko::Gateway {

namespace {

// The interface version the ready line names.
constexpr const char* kVersion = "2021-04-09";

// The event types the cache publishes, counted apart in the metrics.
constexpr const char* kEventTypes[] = {"order", "trade", "position", "account", "rejected_order", "session"};

// Only these four fields come from the config; every other OperatorServerSettings field, such as
// threads and maxConnections, keeps its default.
OperatorServerSettings serverSettings(const OperatorConfig& config) {
  OperatorServerSettings settings;
  settings.bindAddress = config.bindAddress;
  settings.port = config.port;
  settings.token = config.token;
  settings.subscriberQueueBytes = config.eventQueueBytes;
  return settings;
}

}  // namespace

// m_hub reads m_sources.clock after the move. This works because m_sources is declared before
// m_hub, so it is initialised first; reordering the members would break it.
OperatorListener::OperatorListener(const OperatorConfig& config, Sources sources)
    : m_sources(std::move(sources)),
      m_hub(std::make_shared<EventHub>(config.eventHistory, m_sources.clock)),
      m_server(OperatorServer::create(serverSettings(config))) {
  // The status follows the session's readiness, but the JSON body is the same either way, so a 503
  // still carries the full state. The route is Public, so a probe needs no token.
  m_server->addRoute("GET", "/health", RouteAccess::Public,
                     [this](const OperatorRequest&, const std::shared_ptr<OperatorResponder>& responder) {
                       OperatorAnswer answer =
                           OperatorAnswer::json(m_sources.session.isReady() ? 200 : 503, healthJson());
                       answer.headers.emplace_back("Cache-Control", "no-store");
                       responder->respond(std::move(answer));
                     });
  m_server->addRoute("GET", "/metrics", RouteAccess::Protected,
                     [this](const OperatorRequest&, const std::shared_ptr<OperatorResponder>& responder) {
                       OperatorAnswer answer;
                       answer.contentType = Veko::Base::Common::kPrometheusContentType;
                       answer.body = m_sources.registry.render();
                       answer.headers.emplace_back("Cache-Control", "no-store");
                       responder->respond(std::move(answer));
                     });
  // A subscriber's optional starting sequence is passed unchanged to the cache, which decides what
  // to replay.
  m_server->setEventSource(m_hub, [this](std::optional<std::uint64_t> since,
                                         const std::shared_ptr<EventSubscriber>& subscriber) {
    m_sources.cache.subscribe(since, subscriber);
  });
  // The route lambdas capture this, so the destructor stops the server before any member is
  // destroyed.
  addDashboardRoutes(*m_server);
  registerMetrics();
}

OperatorListener::~OperatorListener() {
  stop();
}

bool OperatorListener::start() {
  return m_server->start();
}

void OperatorListener::stop() {
  m_server->stop();
}

std::string OperatorListener::healthJson() const {
  const TradingSession& session = m_sources.session;
  const CacheCounts counts = m_sources.cache.counts();
  const Veko::TradeApiTraffic traffic = m_sources.client.traffic();
  JsonWriter out;
  out.beginObject();
  out.key("status").string(sessionStateText(session.state()));
  out.key("since").string(Veko::Base::Common::rfc3339Millis(session.stateSince()));
  out.key("front").string(m_sources.front);
  out.key("reconnects").unsignedInteger(m_sources.metrics.reconnects().value());
  out.key("last_received_ms");
  // Before anything has been received, last_received_ms is null rather than a number. Otherwise it
  // counts milliseconds since the last receipt: a message 1.5 s ago gives 1500.
  if (traffic.heard) {
    const auto quiet = std::chrono::steady_clock::now() - traffic.lastReceived;
    out.integer(std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count());
  } else {
    out.null();
  }
  out.key("cache").beginObject();
  out.key("orders").unsignedInteger(counts.orders);
  out.key("trades").unsignedInteger(counts.trades);
  out.key("positions").unsignedInteger(counts.positions);
  out.key("accounts").unsignedInteger(counts.accounts);
  out.endObject();
  out.key("event_seq").unsignedInteger(m_hub->lastSeq());
  out.key("version").string(kVersion);
  out.endObject();
  return out.take();
}

void OperatorListener::registerMetrics() {
  auto& registry = m_sources.registry;
  auto& events = registry.counterFamily("gateway_events_total", "Events published on the event stream.", {"type"});
  for (const char* type : kEventTypes) {
    // Each callback holds its own shared_ptr to the hub, so the hub lives as long as the registry
    // keeps the callback. Each call scans publishedByType for its type by linear search. A type
    // that has not been published yet reports 0, so all six series appear from the start.
    events.addCallback({type}, [hub = m_hub, name = std::string(type)]() -> std::optional<double> {
      for (const auto& [published, count] : hub->publishedByType()) {
        if (published == name) return static_cast<double>(count);
      }
      return 0.0;
    });
  }
  registry.gaugeCallback("gateway_event_subscribers", "Subscribers of the event stream.",
                         [hub = m_hub] { return static_cast<double>(hub->subscribers()); });
  registry.counterCallback("gateway_event_subscribers_dropped_total",
                           "Subscribers disconnected for falling behind the event stream.",
                           [hub = m_hub] { return static_cast<double>(hub->droppedSubscribers()); });
}

}  // namespace Veko::Gateway
