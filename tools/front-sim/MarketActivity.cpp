#include "front-sim/MarketActivity.h"

#include "TradeApi/protocol/FieldText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Veko::FrontSim {

namespace {

constexpr double kCent = 0.01;
constexpr double kMostStep = 0.002;
// Parts are drawn in whole units as int64: a larger quantity is drawn from
// as if it were this one.
constexpr double kLargestPart = 1e15;

// A stream of its own: the exchange ids of the book draw from the same seed.
constexpr uint32_t kActivityStream = 0x61637476;

double cents(double price) {
  return std::round(price / kCent) * kCent;
}

}  // namespace

MarketActivity::MarketActivity(uint32_t seed) {
  std::seed_seq sequence{seed, kActivityStream};
  m_random.seed(sequence);
}

MarketActivity::Beat MarketActivity::beat(Broker& broker, int fills) {
  Beat beat;
  movePrice(broker);
  for (int i = 0; i < fills; ++i) {
    const OrderField* order = broker.restingOrder(m_random());
    if (order == nullptr) break;
    // fillAtLimit changes the order; what it needs is copied first.
    const std::string orderId = fieldText(order->OrdID);
    const double part = partOf(*order);
    std::vector<BookEvent> events = broker.fillAtLimit(orderId, part);
    if (events.empty()) break;
    beat.events.insert(beat.events.end(), std::make_move_iterator(events.begin()),
                       std::make_move_iterator(events.end()));
    beat.fills += 1;
  }
  return beat;
}

void MarketActivity::movePrice(Broker& broker) {
  const std::vector<Instrument> instruments = broker.pricedInstruments();
  if (instruments.empty()) return;
  std::uniform_int_distribution<std::size_t> which(0, instruments.size() - 1);
  const Instrument& instrument = instruments[which(m_random)];
  const double price = broker.referencePrice(instrument);
  std::uniform_real_distribution<double> change(-kMostStep, kMostStep);
  const double step = change(m_random);
  double next = cents(price * (1 + step));
  if (next == price) next = cents(price + (step < 0 ? -kCent : kCent));
  if (next > 0) broker.movePriceQuietly(instrument, next);
}

double MarketActivity::partOf(const OrderField& order) {
  // A seeded order may carry any quantity; such an order fills a unit at a time.
  const double quantity = std::isfinite(order.Qty) && order.Qty > 0 ? std::min(order.Qty, kLargestPart) : 1;
  const auto least = static_cast<int64_t>(std::max(1.0, std::ceil(quantity / 10)));
  const auto most = std::max(least, static_cast<int64_t>(std::ceil(quantity / 2)));
  std::uniform_int_distribution<int64_t> part(least, most);
  return static_cast<double>(part(m_random));
}

}  // namespace Veko::FrontSim
