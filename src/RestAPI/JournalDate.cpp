/*
 * Turns the eight digits of a journal date into a checked JournalDate, and turns a date back into
 * its UTC day start in milliseconds and into dashed text. parseJournalDate checks the month before
 * it calls daysInMonth, which indexes its table with the month.
 */
#include "RestAPI/JournalDate.h"

#include <cstdio>

namespace Veko::Gateway {

namespace {

bool leapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Callers must pass a month in 1..12. For example, February 2024 has 29 days, and February 1900
  // has 28 because 1900 is divisible by 100 but not by 400.
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = year / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

std::int64_t JournalDate::startMillis() const {
  // Traced for 1970-01-02: daysFromCivil gives 1, so the day starts at 86400000.
  return daysFromCivil(year, month, day) * 86400000;
}

std::string JournalDate::text() const {
  // Sixteen bytes hold the ten characters of a four-digit year's date and the terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::optional<JournalDate> parseJournalDate(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  int digits[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    digits[i] = text[i] - '0';
  }
  JournalDate date{};
  date.year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  date.month = digits[4] * 10 + digits[5];
  date.day = digits[6] * 10 + digits[7];
  // Four digits cap the year at 9999, so only the lower bound is checked.
  if (date.year < 1970 || date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > daysInMonth(date.year, date.month)) return std::nullopt;
  return date;
}

}  // namespace Veko::Gateway
