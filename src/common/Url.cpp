#include "common/Url.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>

namespace Veko::Base::Common {

bool parseUrl(const std::string& url, std::string& scheme, std::string& host, int& port) {
  std::string rest = url;

  const std::size_t schemeEnd = rest.find(':');
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  scheme = rest.substr(0, schemeEnd);
  rest.erase(0, schemeEnd + 1);

  if (rest.size() <= 1 || rest.compare(0, 2, "//") != 0) return false;
  rest.erase(0, 2);

  const std::size_t hostEnd = rest.find(':');
  if (hostEnd == std::string::npos || hostEnd == 0) return false;
  host = rest.substr(0, hostEnd);
  rest.erase(0, hostEnd + 1);

  port = std::atoi(rest.c_str());
  // A path and query may follow the port; nothing in them can fail the parse.
  return port >= 0;
}

bool parseListenAddress(const std::string& url, std::string& host, std::uint16_t& port) {
  std::string scheme;
  std::string parsedHost;
  int ignored = 0;
  if (!parseUrl(url, scheme, parsedHost, ignored) || parsedHost.empty()) return false;
  // parseUrl reads the port as atoi does; here every digit up to the end or
  // the path must be there, and nothing else.
  const std::size_t portStart = url.find(':', scheme.size() + 3) + 1;
  const std::size_t portEnd = url.find_first_of("/?", portStart);
  const std::string digits = url.substr(portStart, portEnd == std::string::npos ? std::string::npos : portEnd - portStart);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long value = std::strtol(digits.c_str(), nullptr, 10);
  if (value > 65535) return false;
  host = parsedHost;
  port = static_cast<std::uint16_t>(value);
  return true;
}

std::string resolveHost(const std::string& host) {
  try {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    boost::system::error_code error;
    const auto results = resolver.resolve(host, "", error);
    if (error || results.empty()) return std::string();
    return results.begin()->endpoint().address().to_string();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace Veko::Base::Common
