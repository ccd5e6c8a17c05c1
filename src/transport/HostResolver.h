#pragma once
// How the reconnecting client turns a host name into an address it can
// connect to. Handed to the client so that a test can script the answers
// instead of depending on the machine's resolver configuration.

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <string>

namespace Veko::Base::Rpc {

// (error, numeric address text); the address is empty when error is set.
using ResolveHandler = std::function<void(const boost::system::error_code&, const std::string&)>;

// Starts resolving `host` and calls the handler once, on the caller's I/O
// service and never inside the call, with the first address or the error.
using HostResolver = std::function<void(const std::string& host, ResolveHandler handler)>;

// The system resolver (getaddrinfo, any address family, first result as
// resolveHost of common/Url.h gives it). Asio runs the look-up on a thread of
// its own, so a slow name server does not hold up `ioService`'s timers; the
// handler runs on `ioService`, which must outlive every look-up started.
HostResolver systemHostResolver(boost::asio::io_context& ioService);

// Whether `host` is a numeric IPv6 or IPv4 address, which needs no look-up.
bool isNumericHost(const std::string& host);

}  // namespace Veko::Base::Rpc
