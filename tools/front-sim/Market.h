#pragma once
// What the simulated front knows about its markets: the exchanges it accepts
// with the currency each trades in, the rate of each currency to the base
// account's currency (HKD), and the reference price of every instrument.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace Veko::FrontSim {

// Exchange code by its name ("HKEX", "US", ...); empty for an unknown name.
std::optional<int32_t> exchangeByName(const std::string& name);
// The `Currency` code an exchange trades in; 0 for an exchange the front does not serve.
int32_t currencyOfExchange(int32_t exchange);
// Value of one unit of the currency in HKD; 0 for an unknown currency.
double hkdRate(int32_t currency);

struct Instrument {
  int32_t exchange = 0;
  std::string code;

  bool operator<(const Instrument& other) const {
    return std::tie(exchange, code) < std::tie(other.exchange, other.code);
  }
};

// The price at which market orders fill and against which limit orders are
// marketable. Instruments without a price of their own use the default.
class ReferencePrices {
 public:
  explicit ReferencePrices(double defaultPrice = 100.0) : m_default(defaultPrice) {}

  double price(const Instrument& instrument) const {
    const auto found = m_prices.find(instrument);
    return found == m_prices.end() ? m_default : found->second;
  }
  void set(const Instrument& instrument, double price) { m_prices[instrument] = price; }
  // The instruments set, in order.
  std::vector<Instrument> instruments() const {
    std::vector<Instrument> all;
    all.reserve(m_prices.size());
    for (const auto& entry : m_prices) all.push_back(entry.first);
    return all;
  }
  void setDefault(double price) { m_default = price; }

 private:
  double m_default;
  std::map<Instrument, double> m_prices;
};

}  // namespace Veko::FrontSim
