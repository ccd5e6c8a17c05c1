#pragma once
// A change of the book that the front pushes to the sessions of the record's
// account: an order's new state, an execution, or a holding after a fill.

#include "TradeApi/protocol/Records.h"

#include <string>
#include <variant>

namespace Veko::FrontSim {

using BookEvent = std::variant<OrderField, TradeField, PositionField>;

// The account the event belongs to.
std::string accountOf(const BookEvent& event);

}  // namespace Veko::FrontSim
