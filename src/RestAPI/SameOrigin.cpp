/*
 * Compares a browser Origin with the Host header after lowering both and giving each the scheme's
 * default port when it names none. It also checks separately that a Host is an IP literal or
 * localhost. Both checks rely on portColon to tell a port separator apart from the colons of an
 * IPv6 address.
 */
#include "RestAPI/SameOrigin.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace Veko::Gateway {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The port part of "host:port", "[v6]:port"; npos when there is none.
std::size_t portColon(std::string_view authority) {
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return colon;
  // A ']' after the last colon means that colon sat inside a bracketed v6 address, as in "[::1]",
  // which therefore has no port.
  const std::size_t bracket = authority.rfind(']');
  if (bracket != std::string_view::npos && bracket > colon) return std::string_view::npos;
  if (bracket == std::string_view::npos && authority.find(':') != colon) return std::string_view::npos;  // bare v6
  return colon;
}

std::string withPort(std::string_view authority, std::string_view defaultPort) {
  std::string out = lowered(authority);
  if (portColon(out) == std::string::npos) {
    out += ':';
    out += defaultPort;
  }
  return out;
}

}  // namespace

bool originMatchesHost(std::string_view origin, std::string_view host) {
  const std::string lowerOrigin = lowered(origin);
  std::string_view defaultPort;
  std::string_view authority;
  if (lowerOrigin.rfind("http://", 0) == 0) {
    defaultPort = "80";
    authority = std::string_view(lowerOrigin).substr(7);
  } else if (lowerOrigin.rfind("https://", 0) == 0) {
    defaultPort = "443";
    authority = std::string_view(lowerOrigin).substr(8);
  } else {
    return false;
  }
  // A '/' in the authority means the origin carried a path, which an Origin header never has, so
  // it matches nothing.
  if (authority.empty() || host.empty() || authority.find('/') != std::string_view::npos) return false;
  return withPort(authority, defaultPort) == withPort(host, defaultPort);
}

bool isAddressHost(std::string_view host) {
  const std::size_t colon = portColon(host);
  std::string_view name = colon == std::string_view::npos ? host : host.substr(0, colon);
  if (lowered(name) == "localhost") return true;
  // Brackets are stripped so that "[::1]:8080" reaches make_address as "::1"; a bare "::1" has no
  // port colon and is parsed whole.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(name), ec);
  return !ec;
}

}  // namespace Veko::Gateway
