/*
 * Builds a TradeApiImpl and sets its reconnect delay before handing it out as a TradeApi.
 */
#include "TradeApi/TradeApiFactory.h"

#include "TradeApi/TradeApiImpl.h"

namespace Veko {

TradeApi* createTradeApi(std::chrono::milliseconds reconnectDelay) {
  auto* api = new TradeApiImpl;
  api->setReconnectDelay(reconnectDelay);
  return api;
}

}  // namespace Veko
