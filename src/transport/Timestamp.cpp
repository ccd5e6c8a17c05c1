/*
 * Reads the system clock as Unix seconds or milliseconds and turns seconds into digit text in a
 * zone fixed by kTextZoneOffsetSeconds.
 */
#include "transport/Timestamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Veko::Base::Rpc {

namespace {

constexpr int64_t kTextZoneOffsetSeconds = 8 * 3600;

}  // namespace

int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatTimestamp(int64_t seconds) {
  const std::time_t shifted = static_cast<std::time_t>(seconds + kTextZoneOffsetSeconds);
  std::tm parts{};
  // For seconds 0 the shifted value is 28800, which gives 19700101080000; a time gmtime_r cannot
  // split gives fourteen zeros instead.
  if (gmtime_r(&shifted, &parts) == nullptr) return "00000000000000";
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace Veko::Base::Rpc
