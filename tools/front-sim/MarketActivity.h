#pragma once
// Market activity of the simulated front: at each beat the reference price of
// one instrument takes a small random step and resting orders fill.
//
// Prices: the instrument is one with a reference price of its own; the step
// is up to 0.2% of the price, at least a cent, rounded to cents. A step that
// would reach the limit of a resting order on that instrument is not taken
// (Broker::movePriceQuietly), so a price move alone never fills anything.
//
// Fills: each takes a resting order (Broker::restingOrder) at random and
// fills it at its own limit price, for a part of its quantity between a
// tenth and a half (whole units, at least one), or for all that is left when
// less remains. An order of two units or more thus fills in parts, then
// wholly. The pushes are those of every fill of the book: the trade, the
// order with its new status and traded and remaining quantities, the
// position.
//
// The same seed on the same book makes the same moves and fills. Not
// thread-safe: the owner serialises calls together with the Broker's.

#include "front-sim/BookEvent.h"
#include "front-sim/Broker.h"

#include <cstdint>
#include <random>
#include <vector>

namespace Veko::FrontSim {

class MarketActivity {
 public:
  explicit MarketActivity(uint32_t seed);

  struct Beat {
    std::vector<BookEvent> events;  // to push, in order
    int fills = 0;
  };

  // One price step, then up to `fills` fills: fewer when nothing rests.
  Beat beat(Broker& broker, int fills);

 private:
  void movePrice(Broker& broker);
  double partOf(const OrderField& order);

  std::mt19937_64 m_random;
};

}  // namespace Veko::FrontSim
