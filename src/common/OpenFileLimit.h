#pragma once
// The process's limit on open descriptors. Every HTTP client, the trading
// front's connection and each log file hold one; the soft limit a shell or a
// service manager hands down (often 1024) is far below what the gateway may
// need, while the hard limit is what the operator actually allows.

#include <cstdint>

namespace Veko::Base::Common {

struct OpenFileLimitChange {
  std::uint64_t before = 0;  // soft limit found
  std::uint64_t after = 0;   // soft limit in force now
  std::uint64_t hard = 0;
  int error = 0;  // errno of a refused raise, 0 otherwise
};

// Raises the soft open-file limit to the hard limit. Logs the outcome at
// INFO on the root logger when logging is configured already, and says
// nothing otherwise: it is meant to run first thing in main(), before any
// descriptor is opened.
OpenFileLimitChange raiseOpenFileLimit();

// The soft open-file limit now; UINT64_MAX when there is none.
std::uint64_t openFileLimit();

}  // namespace Veko::Base::Common
