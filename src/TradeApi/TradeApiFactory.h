#pragma once
// Where a trading client comes from, for programs that use it only through
// the TradeApi interface.

#include "TradeApi/TradeApi.h"

#include <chrono>

namespace Veko {

// A new client, not yet initialised. End it with its release(), never delete.
// `reconnectDelay` is the pause between a lost connection (or a failed
// attempt) and the next attempt.
TradeApi* createTradeApi(std::chrono::milliseconds reconnectDelay = std::chrono::seconds(5));

}  // namespace Veko
