/*
 * Supplies the production HostResolver and a numeric-address test.
 */
#include "transport/HostResolver.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <utility>

namespace Veko::Base::Rpc {

HostResolver systemHostResolver(boost::asio::io_context& ioService) {
  return [&ioService](const std::string& host, ResolveHandler handler) {
    using boost::asio::ip::tcp;
    // The completion owns the resolver: it must live until the look-up ends.
    auto resolver = std::make_shared<tcp::resolver>(ioService);
    // The empty service string resolves the host alone; the port is added elsewhere.
    resolver->async_resolve(
        host, "",
        [resolver, handler = std::move(handler)](const boost::system::error_code& error,
                                                 const tcp::resolver::results_type& results) {
          // Exactly one handler call on each path: an error, an empty result turned into
          // host_not_found, or the first endpoint's address as text.
          if (error) {
            handler(error, std::string());
          } else if (results.empty()) {
            handler(boost::asio::error::host_not_found, std::string());
          } else {
            handler(boost::system::error_code(), results.begin()->endpoint().address().to_string());
          }
        });
  };
}

// The error_code overload of make_address reports failure without throwing, so any unparsable text
// gives false.
bool isNumericHost(const std::string& host) {
  boost::system::error_code error;
  boost::asio::ip::make_address(host, error);
  return !error;
}

}  // namespace Veko::Base::Rpc
