/*
 * Answers lookups of exchanges and currencies from two fixed tables, each scanned in order. One
 * table gives each exchange's name and trading currency; the other gives each currency's value in
 * HKD. A miss gives nullopt or 0 instead of an error, so callers must check the result.
 */
#include "front-sim/Market.h"

#include "TradeApi/protocol/Enums.h"

namespace Veko::FrontSim {

namespace {

struct ExchangeRow {
  Exchange exchange;
  const char* name;
  Currency currency;
};

// SGX has no currency code of its own in the protocol; the front settles it in USD.
const ExchangeRow kExchanges[] = {
    {Exchange::kHKEX, "HKEX", Currency::kHKD}, {Exchange::kUS, "US", Currency::kUSD},
    {Exchange::kSSE, "SSE", Currency::kCNY},   {Exchange::kSZSE, "SZSE", Currency::kCNY},
    {Exchange::kSGX, "SGX", Currency::kUSD},   {Exchange::kUSOTC, "USOTC", Currency::kUSD},
};

struct RateRow {
  Currency currency;
  double hkd;
};

// HKD is 1.0 because it is the base; for example, 100 USD is worth 780 HKD.
const RateRow kRates[] = {{Currency::kCNY, 1.08}, {Currency::kHKD, 1.0}, {Currency::kUSD, 7.8}};

}  // namespace

std::optional<int32_t> exchangeByName(const std::string& name) {
  for (const auto& row : kExchanges) {
    // Names match exactly and with case, so "hkex" is unknown.
    if (name == row.name) return code(row.exchange);
  }
  return std::nullopt;
}

int32_t currencyOfExchange(int32_t exchange) {
  for (const auto& row : kExchanges) {
    if (code(row.exchange) == exchange) return code(row.currency);
  }
  return 0;
}

double hkdRate(int32_t currency) {
  for (const auto& row : kRates) {
    if (code(row.currency) == currency) return row.hkd;
  }
  return 0;
}

}  // namespace Veko::FrontSim
