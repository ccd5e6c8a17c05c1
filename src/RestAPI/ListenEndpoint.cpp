/*
 * Turns a configured bind address and port into an endpoint, and reports any failure through ec.
 */
#include "RestAPI/ListenEndpoint.h"

namespace Veko::Gateway {

namespace net = boost::asio;
using tcp = net::ip::tcp;

tcp::endpoint listenEndpoint(net::io_context& io, const std::string& bindAddress, std::uint16_t port,
                             boost::system::error_code& ec) {
  if (bindAddress.empty()) return tcp::endpoint(tcp::v4(), port);
  const auto address = net::ip::make_address(bindAddress, ec);
  if (!ec) return tcp::endpoint(address, port);
  // Not a numeric address: the resolver's outcome replaces the make_address error in ec, and the
  // first resolved endpoint is used.
  tcp::resolver resolver(io);
  const auto results =
      resolver.resolve(bindAddress, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) return {};
  if (results.empty()) {
    ec = net::error::host_not_found;
    return {};
  }
  return results.begin()->endpoint();
}

}  // namespace Veko::Gateway
