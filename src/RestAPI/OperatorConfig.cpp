/*
 * Reads and checks the operator listener's settings. readOperatorConfig starts from the defaults
 * and returns true with the listener disabled when no listen address is set. Otherwise it fills
 * the fields in turn and stops at the first bad value, with an ERROR line from refuse.
 * isLoopbackHost decides whether an empty token is allowed.
 */
#include "RestAPI/OperatorConfig.h"

#include "common/Log.h"
#include "common/Url.h"

#include <boost/asio/ip/address.hpp>

namespace Veko::Gateway {

namespace {

constexpr const char* kListenKey = "/configure/Operator/listenAddr";
constexpr const char* kTokenKey = "/configure/Operator/token";
constexpr const char* kHistoryKey = "/configure/Operator/eventHistory";
constexpr const char* kJournalKey = "/configure/Operator/journal";
constexpr const char* kJournalSyncKey = "/configure/Operator/journalSync";

// At most this many events are kept: each is a few hundred bytes.
constexpr std::size_t kMaxEventHistory = 10000000;

// Logs the key, its value and the reason, then returns false so that callers can return its result
// directly.
bool refuse(const char* key, const std::string& value, const char* why) {
  LOG_ERROR_GBK("", "%s [%s] %s", key, value.c_str(), why);
  return false;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  // Only the exact text localhost counts by name; other names are not resolved, so they count as
  // not loopback.
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

bool readOperatorConfig(const Veko::Base::Common::XmlConfig& config, OperatorConfig& out) {
  // Resets out first, so values from an earlier read never survive a refusal or an absent key.
  out = OperatorConfig();
  out.listenAddr = config.getValue(kListenKey, "");
  if (out.listenAddr.empty()) return true;
  out.enabled = true;
  if (!Veko::Base::Common::parseListenAddress(out.listenAddr, out.bindAddress, out.port)) {
    return refuse(kListenKey, out.listenAddr, "is not a listen address (scheme://host:port)");
  }
  out.token = config.getValue(kTokenKey, "");
  if (out.token.empty() && !isLoopbackHost(out.bindAddress)) {
    return refuse(kTokenKey, out.token,
                  "must be set: the operator listener is not on a loopback address and would offer trading "
                  "data to the network without a token");
  }

  const std::string history = config.getValue(kHistoryKey, "");
  if (!history.empty()) {
    // Allowing at most eight digits keeps stoul far from overflow and rejects signs and spaces.
    // "20000000" passes this test but is refused by the bound.
    const bool digits = history.size() <= 8 && history.find_first_not_of("0123456789") == std::string::npos;
    const std::size_t value = digits ? std::stoul(history) : 0;
    if (!digits || value > kMaxEventHistory) {
      return refuse(kHistoryKey, history, "is not a number of events from 0 to 10000000");
    }
    out.eventHistory = value;
  }

  // An absent key keeps the default path.
  out.journalPath = config.getValue(kJournalKey, out.journalPath);
  const std::string sync = config.getValue(kJournalSyncKey, "");
  if (!sync.empty()) {
    const auto parsed = parseJournalSync(sync);
    if (!parsed) return refuse(kJournalSyncKey, sync, "is neither normal nor full");
    out.journalSync = *parsed;
  }
  return true;
}

}  // namespace Veko::Gateway
