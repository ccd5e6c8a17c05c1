#pragma once
// Dates and times as the front writes them into its records: the machine's
// local calendar, date as yyyymmdd and time as hhmmss.

#include <cstdint>

namespace Veko::FrontSim {

struct Stamp {
  int32_t date = 0;  // e.g. 20240315
  int32_t time = 0;  // e.g. 93005 for 09:30:05
};

Stamp now();

}  // namespace Veko::FrontSim
