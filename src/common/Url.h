#pragma once

#include <cstdint>
#include <string>

namespace Veko::Base::Common {

// Splits "scheme://host:port[/path][?k=v&...]" into scheme, host and port.
// The port is read as atoi() reads it. On failure the out-arguments hold
// whatever was stored before the failing step (a negative port is stored,
// then refused). Bracketed IPv6 literals are not supported.
bool parseUrl(const std::string& url, std::string& scheme, std::string& host, int& port);

// The host and port of a listen address "scheme://host:port[/...]": false
// unless the host is not empty and the port is a decimal number in
// 0..65535 (0 lets the system choose). Stricter than parseUrl, whose
// leniency would make a listener bind somewhere other than configured.
bool parseListenAddress(const std::string& url, std::string& host, std::uint16_t& port);

// The first address of `host` from the system resolver as text, or "" when
// the name does not resolve.
std::string resolveHost(const std::string& host);

}  // namespace Veko::Base::Common
