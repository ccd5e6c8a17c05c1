#pragma once
// The error codes the transport produces itself. They belong to the system
// category, so a manager can log any of them with value() and message() just
// like the errors that come from the socket.

#include <boost/system/error_code.hpp>

namespace Veko::Base::Rpc {

// Starting a read or queueing data failed unexpectedly.
boost::system::error_code networkDownError();
// The send queue would exceed its limit or could not grow.
boost::system::error_code noBufferSpaceError();
// Nothing was received within the receive time-out.
boost::system::error_code timedOutError();
// The client has no usable server address.
boost::system::error_code badAddressError();
// An operation could not even be started (no socket, unexpected exception).
boost::system::error_code operationAbortedError();

}  // namespace Veko::Base::Rpc
