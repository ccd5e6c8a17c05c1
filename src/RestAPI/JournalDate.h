#pragma once
// The day of `GET /journal?date=YYYYMMDD`: a calendar date in UTC, the day
// a request was received.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Veko::Gateway {

struct JournalDate {
  int year;   // 1970..9999
  int month;  // 1..12
  int day;    // 1..28/29/30/31, as the month has

  // Milliseconds since 1970-01-01T00:00:00Z at the day's start; the day
  // covers [startMillis, startMillis + 86400000).
  std::int64_t startMillis() const;
  // "2026-12-13" (RFC 3339 full-date).
  std::string text() const;
};

// Exactly eight digits naming a real date in 1970..9999; anything else
// (signs, spaces, 20260230) is empty, for the caller's 400.
std::optional<JournalDate> parseJournalDate(std::string_view text);

}  // namespace Veko::Gateway
