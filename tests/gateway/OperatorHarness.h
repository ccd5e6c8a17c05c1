/*
 * Wraps a RunningGateway whose configuration gets an Operator section with a listener on port 0
 * and a journal file inside its own temp directory. Requests go to the operator port through
 * operatorRequest, while gateway() still reaches the ordinary HTTP port. parseEvent turns one
 * event-stream message into its seq, type and data.
 */
#pragma once
// A gateway in the test process with its operator listener on a free
// loopback port and its order journal in a directory of its own.

#include "GatewayHarness.h"
#include "support/EventStreamClients.h"
#include "support/TempDir.h"

#include <map>
#include <optional>
#include <string>

namespace Veko::Gateway::Test {

struct OperatorOptions {
  GatewayOptions gateway;
  // Empty means no token item is written.
  std::string token;
  // Unset means no eventHistory item is written.
  std::optional<std::size_t> eventHistory;
};

class OperatorGateway {
 public:
  explicit OperatorGateway(OperatorOptions options = OperatorOptions())
      : m_dir("gateway-operator"), m_gateway(withOperator(std::move(options), m_dir)) {}

  bool waitReady() { return m_gateway.waitReady(); }
  RunningGateway& gateway() { return m_gateway; }
  Veko::FrontSim::Simulator& front() { return m_gateway.front(); }
  RestService& service() { return m_gateway.service(); }
  // This is the operator listener's port, not the HTTP port that gateway().post uses.
  std::uint16_t port() { return m_gateway.service().operatorPort(); }
  const Veko::Test::TempDir& dir() const { return m_dir; }

  HttpResult get(const std::string& target, const std::string& headers = "") {
    return operatorRequest(port(), "GET", target, "", headers);
  }
  HttpResult send(const std::string& method, const std::string& target, const std::string& body,
                  const std::string& headers = "") {
    return operatorRequest(port(), method, target, body, headers);
  }

 private:
  // Appends the section to extraConfig, so any configuration the caller already put there is kept
  // ahead of it.
  static GatewayOptions withOperator(OperatorOptions options, const Veko::Test::TempDir& dir) {
    std::string keys = "<Operator><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/>"
                       "<item key=\"journal\" value=\"" +
                       dir.file("orders.db") + "\"/>";
    if (!options.token.empty()) keys += "<item key=\"token\" value=\"" + options.token + "\"/>";
    if (options.eventHistory) {
      keys += "<item key=\"eventHistory\" value=\"" + std::to_string(*options.eventHistory) + "\"/>";
    }
    keys += "</Operator>";
    options.gateway.extraConfig += keys;
    return options.gateway;
  }

  // m_dir must stay declared before m_gateway, because members are initialised in declaration
  // order and the constructor passes m_dir to withOperator while building m_gateway.
  Veko::Test::TempDir m_dir;
  RunningGateway m_gateway;
};

// An event of the stream, parsed.
struct ReceivedEvent {
  std::uint64_t seq = 0;
  std::string type;
  boost::property_tree::ptree data;
};

inline ReceivedEvent parseEvent(const std::string& text) {
  const auto tree = parseJson(text);
  ReceivedEvent event;
  // Missing fields give 0, "" and an empty data tree instead of throwing.
  event.seq = tree.get<std::uint64_t>("seq", 0);
  event.type = tree.get<std::string>("type", "");
  if (const auto data = tree.get_child_optional("data")) event.data = *data;
  return event;
}

}  // namespace Veko::Gateway::Test
