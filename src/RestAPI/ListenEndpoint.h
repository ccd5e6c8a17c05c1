#pragma once
// Where a listener of the gateway binds: a numeric address as given, a host
// name resolved for a passive socket, or every IPv4 address when empty.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace Veko::Gateway {

boost::asio::ip::tcp::endpoint listenEndpoint(boost::asio::io_context& io, const std::string& bindAddress,
                                              std::uint16_t port, boost::system::error_code& ec);

}  // namespace Veko::Gateway
