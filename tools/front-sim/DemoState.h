#pragma once
// The book every account starts with, so that each query shows something:
//
//   accounts   base account (SubType 1, HKD) and sub-accounts CNY 200000,
//              HKD 1000000, USD 100000 of cash (SubType 0)
//   positions  HKEX 00700 500 at 320.5 and US AAPL 200 at 150.25, all closeable
//   orders     "demo-1": MARKET BUY HKEX 00700 500, FILLED at the reference
//              price, with its trade (the position grows to 1000);
//              "demo-2": LIMIT BUY HKEX 00005 400 at 50, NEW (holds 20000 HKD)
//
// The orders go through the book's own rules, so their ids, holds and cash
// are those of any order (with the demo prices: SIM0000001 and SIM0000002 for
// the first account).

#include "front-sim/Broker.h"
#include "front-sim/Market.h"

#include <map>
#include <string>

namespace Veko::FrontSim {

// HKEX 00700 350.2, HKEX 00005 62.5, US AAPL 180.
std::map<Instrument, double> demoReferencePrices();

void addDemoBook(Broker& broker, const std::string& account, const std::string& user);

}  // namespace Veko::FrontSim
