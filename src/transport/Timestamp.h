#pragma once
// Wall-clock helpers of the transport: heartbeat timestamps and the time
// texts of its log lines.

#include <cstdint>
#include <string>

namespace Veko::Base::Rpc {

// Seconds since 1970-01-01 00:00 UTC.
int64_t nowSeconds();

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t nowMilliseconds();

// 14 digits YYYYMMDDhhmmss of `seconds` shifted by a fixed 8 hours, whatever
// the machine's time zone: log readers compare these texts with the trading
// front's own, which are written in that zone.
std::string formatTimestamp(int64_t seconds);

}  // namespace Veko::Base::Rpc
