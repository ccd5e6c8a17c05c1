#pragma once
// Settings of a simulated front. The defaults are those of the `front-sim`
// executable without options, except the port: 0 picks a free one.

#include "front-sim/Broker.h"
#include "front-sim/DemoState.h"
#include "front-sim/Market.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Veko::FrontSim {

struct SimulatorConfig {
  // Numeric address to listen on, and the port (0: any free port, see Simulator::port()).
  std::string host = "127.0.0.1";
  int port = 0;
  // Who may log in, and the account each one trades.
  std::vector<UserAccount> users{{"demo", "demo", "DEMO001"}};
  // Compression method of every message the front sends (0 to 6).
  int compressionMethod = 4;
  // Reference prices; instruments not listed use defaultPrice.
  std::map<Instrument, double> prices = demoReferencePrices();
  double defaultPrice = 100.0;
  // Seed of the random exchange order and trade ids, and of market activity.
  uint32_t seed = 1;
  // Market activity (MarketActivity.h) from start() on: about this many fills
  // per second, and prices moving; 0: none. Its random choices follow `seed`.
  double activityRate = 0;
  // Every account of `users` starts with the demo book (DemoState.h); false: empty accounts.
  bool demoBook = true;
  // Transport settings of each accepted connection: the front's heartbeat
  // interval and the silence after which it drops a client.
  std::chrono::milliseconds heartbeatInterval{10000};
  std::chrono::milliseconds receiveTimeout{60000};
};

}  // namespace Veko::FrontSim
