#pragma once
// The gateway's tunables: what the configuration file does not set and a
// test or a benchmark may want to change. The defaults are the product's.

#include <chrono>
#include <cstddef>

namespace Veko::Gateway {

struct GatewaySettings {
  // How long an order request (and an account refresh) waits for the front.
  std::chrono::milliseconds answerTimeout{5000};
  // Age past which "/query/account" refreshes the account cache first.
  std::chrono::seconds accountRefreshAge{5};
  // With the operator listener on: how often at most the accounts are asked
  // for again after trades (the front does not push them).
  std::chrono::milliseconds accountFollowInterval{1000};
  // Pause between a lost connection and the next attempt.
  std::chrono::milliseconds reconnectDelay{5000};
  // HTTP worker threads, the one that runs the server included.
  int httpWorkers = 5;
  // How far (in bytes of events) a subscriber of the event stream may fall
  // behind before it is disconnected.
  std::size_t eventQueueBytes = 16 * 1024 * 1024;
};

}  // namespace Veko::Gateway
