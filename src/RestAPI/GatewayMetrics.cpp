/*
 * Registers the gateway's request counters and duration histograms in the given registry once, at
 * construction, and keeps a pointer to each labelled child so that later calls only index arrays.
 * The constructor builds label values from the three name tables below, and each table's order
 * must match its enum, because the enum value itself is the index. countRequest bumps one
 * endpoint-and-result counter and records the time in that endpoint's histogram. observeFront
 * records the time in the histogram of one front request.
 */
#include "RestAPI/GatewayMetrics.h"

namespace Veko::Gateway {

namespace {

// Indexed by EndpointId: for example kQueryTrade has value 4, which selects "/query/trade".
constexpr std::string_view kPaths[kEndpointCount] = {"/order/insert", "/order/modify",   "/order/cancel",
                                                     "/query/order",  "/query/trade",    "/query/position",
                                                     "/query/account"};
constexpr const char* kResults[kRequestResultCount] = {"ok", "invalid", "not_ready", "rejected", "timeout",
                                                       "dropped"};
constexpr const char* kFrontRequests[kFrontRequestCount] = {"insert", "modify", "cancel", "account_refresh"};

}  // namespace

// There is no range check, so the endpoint value must be below kEndpointCount.
std::string_view endpointPath(EndpointId endpoint) {
  return kPaths[static_cast<std::size_t>(endpoint)];
}

GatewayMetrics::GatewayMetrics(Veko::Base::Common::MetricsRegistry& registry)
    : m_reconnects(registry.counter("gateway_front_reconnects_total",
                                    "Connections to the trading front made again after the first.")),
      m_loginFailures(
          registry.counter("gateway_front_login_failures_total", "Logins the trading front refused.")) {
  auto& requests = registry.counterFamily("gateway_http_requests_total",
                                          "Requests to the trading endpoints, by how they ended.",
                                          {"endpoint", "result"});
  auto& durations = registry.histogramFamily(
      "gateway_http_request_duration_seconds", "Time from a request's arrival to its answer.", {"endpoint"},
      Veko::Base::Common::requestDurationBuckets());
  for (std::size_t e = 0; e < kEndpointCount; ++e) {
    const std::string path(kPaths[e]);
    // Creates 7 × 6 = 42 counters, one for each pair of path and result.
    for (std::size_t r = 0; r < kRequestResultCount; ++r) m_requests[e][r] = &requests.withLabels({path, kResults[r]});
    m_durations[e] = &durations.withLabels({path});
  }
  auto& front = registry.histogramFamily("gateway_front_request_duration_seconds",
                                         "Time from sending a request to the trading front to its answer.",
                                         {"request"}, Veko::Base::Common::requestDurationBuckets());
  for (std::size_t f = 0; f < kFrontRequestCount; ++f) m_frontDurations[f] = &front.withLabels({kFrontRequests[f]});
}

void GatewayMetrics::countRequest(EndpointId endpoint, RequestResult result,
                                  std::chrono::steady_clock::duration took) {
  const auto e = static_cast<std::size_t>(endpoint);
  // The duration goes to the endpoint's histogram whatever the result, so every result shares one
  // histogram.
  m_requests[e][static_cast<std::size_t>(result)]->inc();
  m_durations[e]->observe(took);
}

void GatewayMetrics::observeFront(FrontRequest request, std::chrono::steady_clock::duration took) {
  m_frontDurations[static_cast<std::size_t>(request)]->observe(took);
}

}  // namespace Veko::Gateway
