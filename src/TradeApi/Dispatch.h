#pragma once
// Dispatch of received messages to TradeSpi callbacks.

#include "TradeApi/TradeSpi.h"
#include "TradeApi/protocol/Message.h"

namespace Veko {

// Hands one cut message to the callback its identifier selects, writing the
// log line its kind has. Identifiers found in no table are ignored. Runs on
// the callback thread; every pointer handed on lives as long as `message`
// and its body.
void notify(TradeSpi& spi, const proto::Message& message);

}  // namespace Veko
