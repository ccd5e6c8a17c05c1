/*
 * Turns the front's command-line arguments into a CommandLine: a SimulatorConfig plus a help flag.
 * parseCommandLine walks the arguments once, accepting both "--opt value" and "--opt=value", and
 * hands each value to a small parser that writes straight into the config. Each parser fills
 * `error` and returns false on bad input, and the walk stops at the first failure. Settings it is
 * not given keep the values they already had, except the port, which it always starts at the
 * default. usage() gives the matching help text.
 */
#include "front-sim/CommandLine.h"

#include "front-sim/ActivityPace.h"

#include "common/Url.h"

#include <boost/asio/ip/address.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace Veko::FrontSim {

namespace {

// Shown in usage() only; the port part has to agree with kDefaultPort.
constexpr const char* kDefaultListen = "tcp://127.0.0.1:9100";
constexpr int kDefaultPort = 9100;

// Base-10 only; rejects an empty text, trailing characters, overflow and values outside [min,
// max], leaving `value` untouched whenever it fails.
bool parseInteger(const std::string& text, long long min, long long max, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow only through errno, so a leftover nonzero errno would otherwise
  // reject a valid number.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

bool parseListen(const std::string& url, SimulatorConfig& config, std::string& error) {
  std::string scheme;
  std::string host;
  int port = 0;
  // Port 0 passes the range check.
  if (!Base::Common::parseUrl(url, scheme, host, port) || scheme != "tcp" || port < 0 || port > 65535) {
    error = "--listen wants tcp://HOST:PORT, got '" + url + "'";
    return false;
  }
  boost::system::error_code numeric;
  // A host that is already a numeric address is kept as written. Any other host goes through
  // resolveHost, and an empty result counts as failure.
  boost::asio::ip::make_address(host, numeric);
  const std::string address = numeric ? Base::Common::resolveHost(host) : host;
  if (address.empty()) {
    error = "--listen: cannot resolve '" + host + "'";
    return false;
  }
  config.host = address;
  config.port = port;
  return true;
}

// USER:PASSWORD:ACCOUNT; the password may hold ':' itself.
bool parseUser(const std::string& text, SimulatorConfig& config, std::string& error) {
  const auto first = text.find(':');
  const auto last = text.rfind(':');
  // For "alice:pa:ss:ACC1", first is 5 and last is 11, giving user "alice", password "pa:ss" and
  // account "ACC1". An empty user, a single colon or an empty account is refused, but an empty
  // password ("u::A") is accepted.
  if (first == std::string::npos || first == last || first == 0 || last + 1 == text.size()) {
    error = "--user wants USER:PASSWORD:ACCOUNT, got '" + text + "'";
    return false;
  }
  config.users.push_back(
      UserAccount{text.substr(0, first), text.substr(first + 1, last - first - 1), text.substr(last + 1)});
  return true;
}

// EXCH:SYMBOL=PRICE, e.g. HKEX:00700=350.2.
bool parsePrice(const std::string& text, SimulatorConfig& config, std::string& error) {
  // The error is set up front so every early return carries it, and it is cleared only on success.
  error = "--price wants EXCH:SYMBOL=PRICE with a known exchange and a price above 0, got '" + text + "'";
  const auto colon = text.find(':');
  // The last '=' splits off the price, and `equals <= colon + 1` refuses an empty symbol.
  // "HKEX:00700=350.2" gives colon 4, equals 10 and symbol "00700".
  const auto equals = text.rfind('=');
  if (colon == std::string::npos || equals == std::string::npos || equals <= colon + 1) return false;
  const auto exchange = exchangeByName(text.substr(0, colon));
  const std::string price = text.substr(equals + 1);
  char* end = nullptr;
  const double value = std::strtod(price.c_str(), &end);
  // !(value > 0) also refuses NaN. A repeated instrument overwrites its earlier price.
  if (!exchange || price.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value)) return false;
  config.prices[Instrument{*exchange, text.substr(colon + 1, equals - colon - 1)}] = value;
  error.clear();
  return true;
}

// Fills per second of market activity: a number from 0 (none) to ActivityPace::kMaxRate.
bool parseActivity(const std::string& text, SimulatorConfig& config, std::string& error) {
  char* end = nullptr;
  // An empty text gets -1 so it falls into the same rejection. !(rate >= 0) also catches NaN.
  const double rate = text.empty() ? -1 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(rate >= 0) || rate > ActivityPace::kMaxRate) {
    error = "--activity wants fills per second from 0 to " +
            std::to_string(static_cast<long>(ActivityPace::kMaxRate)) + ", got '" + text + "'";
    return false;
  }
  config.activityRate = rate;
  return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& commandLine, std::string& error) {
  SimulatorConfig& config = commandLine.config;
  config.port = kDefaultPort;
  bool usersGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool hasValue = false;
    const auto equals = option.find('=');
    // Only options that start with "--" are split at '='. "-h=x" is taken as one unknown option.
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
      hasValue = true;
    }
    // Help is only flagged: the remaining arguments are still parsed and can still fail.
    if (option == "--help" || option == "-h") {
      commandLine.help = true;
      continue;
    }
    const bool known = option == "--listen" || option == "--user" || option == "--method" ||
                       option == "--price" || option == "--seed" || option == "--activity";
    if (!known) {
      error = "unknown option '" + args[i] + "'";
      return false;
    }
    // Without "=", the next argument is taken as the value whatever it looks like, even another
    // option.
    if (!hasValue) {
      if (i + 1 == args.size()) {
        error = option + " needs a value";
        return false;
      }
      value = args[++i];
    }
    long long number = 0;
    if (option == "--listen") {
      if (!parseListen(value, config, error)) return false;
    } else if (option == "--user") {
      // The first --user drops the users already in the config, and later ones add to the list, so
      // giving any user replaces the defaults instead of adding to them.
      if (!usersGiven) config.users.clear();
      usersGiven = true;
      if (!parseUser(value, config, error)) return false;
    } else if (option == "--method") {
      if (!parseInteger(value, 0, 6, number)) {
        error = "--method wants a compression method from 0 to 6, got '" + value + "'";
        return false;
      }
      config.compressionMethod = static_cast<int>(number);
    } else if (option == "--price") {
      if (!parsePrice(value, config, error)) return false;
    } else if (option == "--seed") {
      // The full uint32_t range, checked in long long so that the cast below cannot wrap.
      if (!parseInteger(value, 0, 4294967295LL, number)) {
        error = "--seed wants a number from 0 to 4294967295, got '" + value + "'";
        return false;
      }
      config.seed = static_cast<uint32_t>(number);
    } else if (option == "--activity") {
      if (!parseActivity(value, config, error)) return false;
    }
  }
  return true;
}

// The defaults quoted here for users, method and seed are text only. parseCommandLine sets none of
// them, so they have to be kept in step with wherever the config gets its defaults.
std::string usage() {
  return std::string(
             "Usage: front-sim [options]\n"
             "A simulated trading front for paper trading.\n\n"
             "Options:\n"
             "  --listen tcp://HOST:PORT     address to listen on (default ") +
         kDefaultListen +
         ")\n"
         "  --user USER:PASSWORD:ACCOUNT who may log in (repeatable; default demo:demo:DEMO001)\n"
         "  --method N                   compression method of the replies, 0 to 6 (default 4)\n"
         "  --price EXCH:SYMBOL=PRICE    reference price, e.g. HKEX:00700=350.2 (repeatable;\n"
         "                               other symbols trade at 100)\n"
         "  --activity RATE              market activity: prices move and resting limit orders\n"
         "                               fill, in parts, at about RATE fills per second\n"
         "                               (default 0: none)\n"
         "  --seed N                     seed of the random exchange ids and of the activity\n"
         "                               (default 1)\n"
         "  --help                       this text\n\n"
         "Stops on SIGINT or SIGTERM.\n";
}

}  // namespace Veko::FrontSim
