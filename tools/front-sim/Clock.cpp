/*
 * Reads the wall clock in the machine's local time zone and packs it into a Stamp as yyyymmdd and
 * hhmmss integers.
 */
#include "front-sim/Clock.h"

#include <ctime>

namespace Veko::FrontSim {

Stamp now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  Stamp stamp;
  stamp.date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  stamp.time = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
  return stamp;
}

}  // namespace Veko::FrontSim
