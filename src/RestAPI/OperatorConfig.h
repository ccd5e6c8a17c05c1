#pragma once
// The operator listener's keys in config.xml. Absent listen address: no
// operator listener at all, and the gateway behaves as it always did.
//
//   /configure/Operator/listenAddr     scheme://host:port, parsed like the main listen address
//   /configure/Operator/token          bearer token; required unless the host is a loopback address
//   /configure/Operator/eventHistory   events kept for resuming (100,000)
//   /configure/Operator/journal        the order journal's file (orders.db)
//   /configure/Operator/journalSync    normal or full

#include "RestAPI/OrderJournal.h"
#include "common/XmlConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Veko::Gateway {

struct OperatorConfig {
  bool enabled = false;
  std::string listenAddr;  // as configured
  std::string bindAddress;
  std::uint16_t port = 0;
  std::string token;
  std::size_t eventHistory = 100000;
  std::string journalPath = "orders.db";
  JournalSync journalSync = JournalSync::Normal;
  // Not a key: the gateway's setting (GatewaySettings::eventQueueBytes).
  std::size_t eventQueueBytes = 16 * 1024 * 1024;
};

// False, with an ERROR line naming the key and its value, when a value does
// not parse, or when the listener would offer trading data to the network
// without a token.
bool readOperatorConfig(const Veko::Base::Common::XmlConfig& config, OperatorConfig& out);

// 127.0.0.0/8, ::1 and "localhost": only this machine can connect.
bool isLoopbackHost(const std::string& host);

}  // namespace Veko::Gateway
