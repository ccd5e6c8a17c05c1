/*
 * Checks fieldText, which reads a fixed char array up to its first NUL but never past its end.
 * Also checks copyText, which writes at most one byte short of the array and NUL-fills the rest,
 * including on a login record's User field.
 */
#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TradeApi/protocol/Records.h"

namespace {

using namespace Veko;

TEST(ProtocolFieldText, ReadsUpToTheFirstNulWithinTheSpan) {
  struct Case {
    const char* name;
    std::string bytes;  // the 8 bytes of the field
    std::string expected;
  };
  const Case cases[] = {
      {"empty", std::string(8, '\0'), ""},
      {"short", std::string("abc\0\0\0\0\0", 8), "abc"},
      {"garbage after the NUL", std::string("ab\0zzzzz", 8), "ab"},
      {"fills the span", "abcdefgh", "abcdefgh"},
  };
  for (const Case& c : cases) {
    // The byte after the field is not a NUL, so a reader past the span shows.
    struct {
      char field[8];
      char next[4];
    } record;
    std::memcpy(record.field, c.bytes.data(), 8);
    std::memcpy(record.next, "XYZ", 4);
    // The "fills the span" case has no NUL, so reading stops at the array's 8 bytes and never
    // reaches "XYZ".
    EXPECT_EQ(fieldText(record.field), c.expected) << c.name;
  }
}

TEST(ProtocolFieldText, WritingLeavesTheNulAndClearsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"fits", "abc", std::string("abc\0\0\0\0\0", 8)},
      {"one short of the span", "abcdefg", std::string("abcdefg\0", 8)},
      {"as long as the span", "abcdefgh", std::string("abcdefg\0", 8)},
      {"longer", "abcdefghijkl", std::string("abcdefg\0", 8)},
      {"empty", "", std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    char field[8];
    // Filling with '#' shows any byte copyText leaves unwritten.
    std::memset(field, '#', sizeof field);
    copyText(field, c.text);
    EXPECT_EQ(std::string(field, 8), c.expected) << c.name;
  }
}

TEST(ProtocolFieldText, LongUserIdInALogin) {
  ReqUserLoginField login;
  std::memset(&login, 0, sizeof login);
  // A 40-character user id is cut to 31 characters plus the NUL, covering offsets 11 to 42 of the
  // record.
  copyText(login.User, std::string(40, 'u'));
  const auto* bytes = reinterpret_cast<const char*>(&login);
  EXPECT_EQ(std::string(bytes + 11, 31), std::string(31, 'u'));
  EXPECT_EQ(bytes[42], '\0');
  EXPECT_EQ(bytes[43], '\0');  // Pwd untouched
}

}  // namespace
