#pragma once
// Whether a request may come from a browser page of another origin.
//
// Browsers attach credentials of their own to nothing here, but a page from
// anywhere can still make a browser send requests to a listener on the
// user's machine (a form POST, a WebSocket). Two checks keep such pages out
// when the listener has no token to keep them out:
//   - an Origin header must name the host and port the request was sent to
//     (the Host header): a foreign page's requests carry its own origin;
//   - the Host must be an address or "localhost": a page that reached the
//     listener through a name of its own pointed at it (DNS rebinding)
//     passes the first check but not this one.

#include <string_view>

namespace Veko::Gateway {

// `origin` as browsers send it ("http://127.0.0.1:8081"), `host` the Host
// header. Default ports count as given. "null" and other schemes match
// nothing.
bool originMatchesHost(std::string_view origin, std::string_view host);

// Whether the Host header names the machine by IP address or as
// "localhost" (with or without a port).
bool isAddressHost(std::string_view host);

}  // namespace Veko::Gateway
