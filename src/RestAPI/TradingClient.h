#pragma once
// The gateway's hold on its trading client. Requests are handed to the
// client under a shared lock; release takes the client away under the
// exclusive lock first and releases it outside, so that
//   - no request uses the client after its release (they get kWrongState), and
//   - release, which waits for the client's callback thread, never waits for
//     a callback that is itself waiting to send the next start-up query.

#include "TradeApi/TradeApi.h"

#include <shared_mutex>

namespace Veko::Gateway {

class TradingClient {
 public:
  // Takes over `api` (null: a gateway without a client, every call kWrongState).
  explicit TradingClient(Veko::TradeApi* api) : m_api(api) {}
  ~TradingClient() { release(); }
  TradingClient(const TradingClient&) = delete;
  TradingClient& operator=(const TradingClient&) = delete;

  // The result of `call` on the client, or kWrongState once it is released.
  template <class Call>
  int call(Call&& call) {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (m_api == nullptr) return Veko::kWrongState;
    return call(*m_api);
  }

  // What went over the link to the front; zero once released.
  Veko::TradeApiTraffic traffic() {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_api == nullptr ? Veko::TradeApiTraffic() : m_api->traffic();
  }

  // Releases the client once; later calls do nothing.
  void release() {
    Veko::TradeApi* api = nullptr;
    {
      std::unique_lock<std::shared_mutex> lock(m_mutex);
      std::swap(api, m_api);
    }
    if (api != nullptr) api->release();
  }

 private:
  std::shared_mutex m_mutex;
  Veko::TradeApi* m_api;
};

}  // namespace Veko::Gateway
