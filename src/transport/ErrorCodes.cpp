/*
 * Builds each transport error as a system-category error_code from a POSIX errno value, so it
 * compares, logs and prints exactly like an error coming from the socket; every call returns a new
 * value.
 */
#include "transport/ErrorCodes.h"

#include <cerrno>

namespace Veko::Base::Rpc {

namespace {

boost::system::error_code systemError(int value) {
  return boost::system::error_code(value, boost::system::system_category());
}

}  // namespace

boost::system::error_code networkDownError() {
  return systemError(ENETDOWN);
}
boost::system::error_code noBufferSpaceError() {
  return systemError(ENOBUFS);
}
boost::system::error_code timedOutError() {
  return systemError(ETIMEDOUT);
}
boost::system::error_code badAddressError() {
  return systemError(EFAULT);
}
boost::system::error_code operationAbortedError() {
  return systemError(ECANCELED);
}

}  // namespace Veko::Base::Rpc
