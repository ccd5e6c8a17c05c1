/*
 * Checks that formatTimestamp writes Unix seconds as YYYYMMDDhhmmss eight hours ahead of UTC
 * whatever TZ is set to. For example, 57599 s is 15:59:59 UTC on day one, shown as 23:59:59, and
 * one second later it rolls to the next date. TZ is changed through setenv and tzset, then unset
 * again.
 */
#include "transport/Timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace Veko::Base::Rpc {
namespace {

TEST(Timestamp, FormatsShiftedByEightHoursWhateverTheZone) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "19700101080000"},          {57599, "19700101235959"},
      {57600, "19700102000000"},      {1609459200, "20210101080000"},  // 2021-01-01 00:00:00 UTC
      {1709164800, "20240229080000"},                                  // leap day
      {4294967295, "21060207142815"},                                  // largest heartbeat timestamp
  };
  const char* zones[] = {"UTC", "America/New_York", "Asia/Tokyo"};
  for (const char* zone : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (const auto& [seconds, text] : cases)
      EXPECT_EQ(formatTimestamp(seconds), text) << zone << " " << seconds;
  }
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace Veko::Base::Rpc
