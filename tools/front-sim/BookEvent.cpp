/*
 * Returns the Acct text of whichever record the BookEvent holds.
 */
#include "front-sim/BookEvent.h"

#include "TradeApi/protocol/FieldText.h"

namespace Veko::FrontSim {

std::string accountOf(const BookEvent& event) {
  return std::visit([](const auto& record) { return fieldText(record.Acct); }, event);
}

}  // namespace Veko::FrontSim
