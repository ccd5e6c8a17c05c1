/*
 * Supplies the process-wide system Clock and formats wall-clock time points as UTC RFC 3339 text
 * with milliseconds.
 */
#include "common/Clock.h"

#include <cstdio>
#include <ctime>

namespace Veko::Base::Common {

namespace {

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<const Clock> systemClock() {
  // A function-local static is built once, even under concurrent first calls, so every caller
  // shares one instance.
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

std::string rfc3339Millis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Floor, not truncation toward zero, so that times before 1970 keep a
  // millisecond part between 0 and 999.
  const auto millis = floor<milliseconds>(time.time_since_epoch());
  // Flooring both values keeps millis minus seconds between 0 and 999. Example: 1500 ms before the
  // epoch floors to -2 s, which leaves 500 and prints 1969-12-31T23:59:58.500Z.
  const auto seconds = floor<std::chrono::seconds>(millis);
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>((millis - seconds).count()));
  return text;
}

}  // namespace Veko::Base::Common
