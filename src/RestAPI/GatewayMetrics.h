#pragma once
// The gateway's own metrics, registered once in the registry handed in. The
// hot paths (every request, every answer) touch only atomics: the children
// are looked up here, at start, and kept.

#include "common/Counter.h"
#include "common/Histogram.h"
#include "common/MetricsRegistry.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace Veko::Gateway {

// The seven endpoints, in the order of the route table.
enum class EndpointId { kOrderInsert, kOrderModify, kOrderCancel, kQueryOrder, kQueryTrade, kQueryPosition, kQueryAccount };
inline constexpr std::size_t kEndpointCount = 7;
// "/order/insert", ...
std::string_view endpointPath(EndpointId endpoint);

// How a request ended:
//   ok         answered with what it asked for
//   invalid    refused by the gateway's own checks (bad JSON included)
//   not_ready  refused because the session is not ready
//   rejected   refused by the front
//   timeout    the front did not answer in time
//   dropped    never answered (the connection or the gateway went away)
enum class RequestResult { kOk, kInvalid, kNotReady, kRejected, kTimeout, kDropped };
inline constexpr std::size_t kRequestResultCount = 6;

// The requests the gateway sends on behalf of a client, timed from send to
// answer.
enum class FrontRequest { kInsert, kModify, kCancel, kAccountRefresh };
inline constexpr std::size_t kFrontRequestCount = 4;

class GatewayMetrics {
 public:
  explicit GatewayMetrics(Veko::Base::Common::MetricsRegistry& registry);

  void countRequest(EndpointId endpoint, RequestResult result, std::chrono::steady_clock::duration took);
  void observeFront(FrontRequest request, std::chrono::steady_clock::duration took);

  Veko::Base::Common::Counter& reconnects() { return m_reconnects; }
  Veko::Base::Common::Counter& loginFailures() { return m_loginFailures; }

 private:
  std::array<std::array<Veko::Base::Common::Counter*, kRequestResultCount>, kEndpointCount> m_requests{};
  std::array<Veko::Base::Common::Histogram*, kEndpointCount> m_durations{};
  std::array<Veko::Base::Common::Histogram*, kFrontRequestCount> m_frontDurations{};
  Veko::Base::Common::Counter& m_reconnects;
  Veko::Base::Common::Counter& m_loginFailures;
};

}  // namespace Veko::Gateway
