/*
 * Checks JsonDoc in two directions: the text toString writes (four-space indent, members in
 * insertion order, every value quoted, int values included, and a final newline) and what parse
 * and the getters read back. It also checks trimmedFixed, which formats a double with at most four
 * decimals and no trailing zeros, against printf's rounding. Each test builds its own JsonDoc, so
 * no state is shared between them.
 */
#include "RestAPI/JsonDoc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Veko::Gateway {
namespace {

TEST(JsonDocText, PrettyFormsOfTheAnswers) {
  struct Case {
    const char* name;
    JsonDoc doc;
    const char* text;
  };
  std::vector<Case> cases;

  JsonDoc notReady;
  notReady.putInt("error_id", 1);
  notReady.putString("error_msg", "RestAPI还未登入Talvane交易系统或数据同步未完成");
  cases.push_back({"not ready", notReady,
                   "{\n    \"error_id\": \"1\",\n    \"error_msg\": "
                   "\"RestAPI还未登入Talvane交易系统或数据同步未完成\"\n}\n"});

  JsonDoc replaced = notReady;  // a later error replaces both members in place
  // Writing to a key that already exists replaces its value and keeps its place, so error_id still
  // comes before error_msg in the text.
  replaced.putInt("error_id", 1001);
  replaced.putString("error_msg", "Invalid Json String");
  cases.push_back({"replaced in place", replaced,
                   "{\n    \"error_id\": \"1001\",\n    \"error_msg\": \"Invalid Json String\"\n}\n"});

  JsonDoc insertion;
  insertion.putString("z", "1");
  insertion.putString("a", "2");
  insertion.putInt("m", -7);
  cases.push_back({"insertion order, ints as strings", insertion,
                   "{\n    \"z\": \"1\",\n    \"a\": \"2\",\n    \"m\": \"-7\"\n}\n"});

  for (const auto& c : cases) {
    EXPECT_EQ(c.doc.toString(), c.text) << c.name;
  }
}

TEST(JsonDocText, Cleared) {
  JsonDoc doc;
  doc.putString("a", "1");
  // clear drops every earlier member, so only the member written after it appears in the text.
  doc.clear();
  doc.putString("b", "2");
  EXPECT_EQ(doc.toString(), "{\n    \"b\": \"2\"\n}\n");
}

TEST(JsonDocText, PutDoubleTrimmedFixed) {
  struct Case {
    double value;
    const char* text;
  };
  // Values round to four decimals first, then trailing zeros go: 2.12345 becomes 2.1235, 0.99999
  // becomes 1.0000 and then "1", and 0.00001 becomes 0.0000 and then "0". Zeros before the point
  // stay, as in 100 and -100.
  const Case cases[] = {
      {12.5, "12.5"},     {100, "100"},        {0.0001, "0.0001"},  {0.00001, "0"}, {-3.25, "-3.25"},
      {2, "2"},           {2.5, "2.5"},        {2.12345, "2.1235"}, {0, "0"},       {10, "10"},
      {1000.1, "1000.1"}, {0.10000001, "0.1"}, {-100, "-100"},      {0.99999, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmedFixed(c.value), c.text) << c.value;
}

// The fast formatter must round exactly as "%.4f" does, exact ties (values
// of the form k / 2^n) and the values around them included.
TEST(JsonDocText, TrimmedFixedRoundsAsPrintfDoes) {
  // The list includes ties exact in binary, negatives, the smallest subnormal, and 1e15 + 0.5,
  // where the half sits in the fraction of a large number.
  std::vector<double> values = {0.00005, 0.00015, 0.03125, 0.96875, 1.00005, 2.5e-5, 7.5e-5, 1e15 + 0.5,
                                -0.00005, -0.03125, 5e-324, 9007199254740993.0};
  for (int shift = 5; shift <= 20; ++shift) {
    // For odd k, k / 2^shift has an exact binary fraction. Some of these values lie exactly
    // halfway between two four-decimal neighbours, which is where hand-written rounding tends to
    // differ from printf.
    for (int k = 1; k < 64; k += 2) values.push_back(std::ldexp(k, -shift));
  }
  std::mt19937_64 random(20261212);
  std::uniform_real_distribution<double> unit(-1, 1);
  // The scale is 10^(i % 18 - 6), so the magnitudes cycle from about 1e-6 up to just below 1e11.
  for (int i = 0; i < 20000; ++i) values.push_back(unit(random) * std::pow(10.0, i % 18 - 6));
  for (const double value : values) {
    // Each value is also checked one ulp toward zero and one ulp away from it, since 2 * value
    // lies on the far side of value for either sign.
    for (const double v : {value, std::nextafter(value, 0.0), std::nextafter(value, 2 * value)}) {
      char printed[512];
      std::snprintf(printed, sizeof(printed), "%.4f", v);
      std::string expected = printed;
      // The expected text is printf's "%.4f" trimmed: at most four trailing zeros are removed, and
      // the point goes too when all four were zeros, e.g. "12.5000" becomes "12.5" and "3.0000"
      // becomes "3".
      int removed = 0;
      while (removed < 4 && expected.back() == '0') {
        expected.pop_back();
        ++removed;
      }
      if (removed == 4) expected.pop_back();
      ASSERT_EQ(trimmedFixed(v), expected) << printed;
    }
  }
}

TEST(JsonDocText, PutDoubleOfAnyMagnitudeKeepsEveryDigit) {
  // Integer-valued doubles have no decimals to keep, so the trimmed text must equal "%.0f", with
  // all of its integer digits.
  for (const double value : {1e300, -std::numeric_limits<double>::max(), 123456789012345678.0}) {
    char expected[512];
    std::snprintf(expected, sizeof(expected), "%.0f", value);
    EXPECT_EQ(trimmedFixed(value), expected);
  }
  // The largest double has more than 300 integer digits, and none may be cut.
  EXPECT_GT(trimmedFixed(std::numeric_limits<double>::max()).size(), 300u);
}

TEST(JsonDocRead, ValuesReadAsTextWhateverTheirType) {
  JsonDoc doc;
  ASSERT_TRUE(doc.parse(R"({"n": 100, "s": "100", "t": true, "z": null, "f": -2.5e1, "o": {"x": "1"},
                           "a": [1, 2], "u": "中文", "e": "a\/b\u0041", "empty": ""})"));
  struct Case {
    const char* key;
    const char* text;
    double number;
  };
  const Case cases[] = {
      {"n", "100", 100},    {"s", "100", 100}, {"t", "true", 0},   {"z", "null", 0},
      {"f", "-2.5e1", -25}, {"o", "", 0},      {"a", "", 0},       {"u", "中文", 0},
      {"e", "a/bA", 0},     {"empty", "", 0},  {"missing", "", 0}, {"o.x", "1", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doc.getString(c.key), c.text) << c.key;
    EXPECT_EQ(doc.getDouble(c.key), c.number) << c.key;
  }
}

TEST(JsonDocRead, GetDoubleOnlyForWholeFiniteNumbers) {
  struct Case {
    const char* text;
    double number;
  };
  // Only the whole text as a finite decimal number counts, with an optional single sign, a leading
  // dot or an exponent. Surrounding spaces, trailing characters, hex, nan, inf, overflow such as
  // 1e999 and doubled signs all give 0, the same as a real "0".
  const Case cases[] = {
      {"100", 100}, {"0.5", 0.5},  {".5", 0.5}, {"+5", 5},  {"-0.25", -0.25}, {"1e3", 1000}, {" 100", 0},
      {"100 ", 0},  {"100abc", 0}, {"abc", 0},  {"", 0},    {"1e", 0},        {"nan", 0},    {"inf", 0},
      {"1e999", 0}, {"0x10", 0},   {"+-5", 0},  {"--5", 0}, {"1,5", 0},       {"+", 0},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    doc.putString("qty", c.text);
    EXPECT_EQ(doc.getDouble("qty"), c.number) << '"' << c.text << '"';
  }
}

TEST(JsonDocRead, ParseRefusesWhatIsNotJson) {
  // Empty text, truncated or malformed JSON and trailing commas are refused. The 70-deep array is
  // refused while a 30-deep one is accepted in the next test, so the depth limit lies between
  // them.
  const std::string cases[] = {
      "",
      "{",
      "{\"a\": }",
      "{\"a\": 1,}",
      "not json",
      "{\"a\": \"unterminated}",
      std::string(100000, '['),  // deep enough to exhaust a stack if parsed by recursion
      std::string(70, '[') + std::string(70, ']'),
  };
  for (const auto& text : cases) {
    JsonDoc doc;
    EXPECT_FALSE(doc.parse(text)) << text.substr(0, 40);
  }
}

TEST(JsonDocRead, ParseAcceptsModerateNestingAndBracketsInStrings) {
  JsonDoc doc;
  EXPECT_TRUE(doc.parse(std::string(30, '[') + std::string(30, ']')));
  // Brackets inside a string add no depth, and the escaped quote does not end the string.
  EXPECT_TRUE(doc.parse("{\"s\": \"" + std::string(1000, '[') + "\\\"[\"}"));
  EXPECT_EQ(doc.getString("s"), std::string(1000, '[') + "\"[");
}

// Every value (containers included) counts once, up to 10,000.
TEST(JsonDocRead, ParseRefusesMoreThanTenThousandValues) {
  // repeated("0", 3, ",") gives "0,0,0", with no separator before the first item.
  auto repeated = [](const std::string& item, int count, const std::string& separator) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i == 0 ? "" : separator) + item;
    return text;
  };
  auto members = [](int count) {
    std::string text = "{";
    // members(2) gives {"k0": 0, "k1": 0}.
    for (int i = 0; i < count; ++i) text += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": 0";
    return text + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The outer container counts too, so 9,999 numbers plus the array make 10,000 and are accepted.
  // Keys are not counted: 9,999 members plus the object also make 10,000. Pairs are 1 + 3,333 x 3
  // = 10,000, while 3,334 pairs reach 10,003.
  const Case cases[] = {
      {"array of 9,999 numbers", "[" + repeated("0", 9999, ",") + "]", true},
      {"array of 10,000 numbers", "[" + repeated("0", 10000, ",") + "]", false},
      {"object of 9,999 members", members(9999), true},
      {"object of 10,000 members", members(10000), false},
      {"empty arrays are values", "[" + repeated("[ ]", 9999, ",") + "]", true},
      {"one more empty array", "[" + repeated("[]", 10000, ",") + "]", false},
      {"pairs in arrays: 1 + 3,333 x 3", "[" + repeated("[0, 0]", 3333, " , ") + "]", true},
      {"one pair more", "[" + repeated("[0, 0]", 3334, " , ") + "]", false},
      {"brackets and commas in strings are text",
       "{\"s\": \"" + repeated("[0", 20000, ",") + "\\\",{:\", \"t\": [\"" + repeated("", 20000, ",") + "\"]}",
       true},
      {"a megabyte of zeros", "[" + repeated("0", 512 * 1024, ",") + "]", false},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    EXPECT_EQ(doc.parse(c.text), c.accepted) << c.name;
  }
}

TEST(JsonDocRead, ParseReplacesThePreviousContent) {
  JsonDoc doc;
  ASSERT_TRUE(doc.parse(R"({"a": "1"})"));
  // The second parse must discard "a" entirely rather than merge into the old tree.
  ASSERT_TRUE(doc.parse(R"({"b": "2"})"));
  EXPECT_EQ(doc.getString("a"), "");
  EXPECT_EQ(doc.getString("b"), "2");
}

TEST(JsonDocText, UnwritableTreeGivesEmptyText) {
  JsonDoc doc;
  doc.putString("a", "leaf");
  doc.putString("a.b", "child");  // "a" now has a value and a member
  // A tree that cannot be written as JSON yields an empty string, not partial text.
  EXPECT_EQ(doc.toString(), "");
}

}  // namespace
}  // namespace Veko::Gateway
