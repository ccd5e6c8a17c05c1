/*
 * Tests the helpers that write Prometheus text: appendPrometheusNumber for doubles and 64-bit
 * integers, the escapers for label values and HELP text, and the checks on metric and label names.
 * The number cases pin the exact text. A second test checks over a wide range of magnitudes that
 * the text parses back to the same double and holds no blank or newline.
 */
#include "common/PrometheusText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Veko::Base::Common;

namespace {

// Renders one double into a fresh string.
std::string number(double value) {
  std::string out;
  appendPrometheusNumber(out, value);
  return out;
}

}  // namespace

// Integers up to 2^53 - 1 come out plain, without an exponent. Fractions down to 0.0001 stay plain
// decimals, very small or large values use an exponent, and 1/3 shows its shortest round-tripping
// 16 digits. Negative zero prints as "0".
TEST(PrometheusNumber, WrittenAsPrometheusParsesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-3, "-3"},
      {1e6, "1000000"},  // not "1e+06"
      {1234567890123.0, "1234567890123"},
      {9007199254740991.0, "9007199254740991"},
      {0.005, "0.005"},
      {0.0001, "0.0001"},  // bucket bounds stay plain decimals
      {0.00025, "0.00025"},
      {2.5, "2.5"},
      {-0.125, "-0.125"},
      {1.0 / 3, "0.3333333333333333"},
      {1700000000.25, "1700000000.25"},
      {1e-9, "1e-09"},
      {1e300, "1e+300"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;

  std::string out;
  // The integer overload writes 2^64 - 1 exactly; as a double it would round up to 2^64.
  appendPrometheusNumber(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "18446744073709551615");
}

TEST(PrometheusNumber, ParsesBackToTheSameDouble) {
  double value = 1e-12;
  // The value starts at 1e-12 and is multiplied by -1.37 each step, so the sign alternates and the
  // magnitude grows by about 10^0.137 a step, to roughly 1e42 after 400 steps. That covers both
  // the plain and the exponent forms.
  for (int i = 0; i < 400; ++i, value *= -1.37) {
    const std::string text = number(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // A blank or newline would break the sample line that the number ends.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
  }
}

TEST(PrometheusText, EscapesLabelValuesAndHelp) {
  const struct {
    const char* raw;
    const char* label;
    const char* help;
  } cases[] = {
      {"plain /order/insert", "plain /order/insert", "plain /order/insert"},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},  // quotes only matter inside a label value
      {"two\nlines", "two\\nlines", "two\\nlines"},
      {"tab\tand\rreturn", "tab\tand\rreturn", "tab\tand\rreturn"},
      {"\xE4\xBB\xB7\xE6\xA0\xBC", "\xE4\xBB\xB7\xE6\xA0\xBC", "\xE4\xBB\xB7\xE6\xA0\xBC"},  // UTF-8 stays
      {"\xF0\x9F\x93\x88", "\xF0\x9F\x93\x88", "\xF0\x9F\x93\x88"},
  };
  // A label value escapes backslash, quote and newline, while HELP escapes only backslash and
  // newline. Tab, carriage return and valid UTF-8 pass through both.
  for (const auto& c : cases) {
    std::string label, help;
    appendEscapedLabelValue(label, c.raw);
    appendEscapedHelp(help, c.raw);
    EXPECT_EQ(label, c.label) << c.raw;
    EXPECT_EQ(help, c.help) << c.raw;
  }
}

// Each byte of an invalid sequence becomes its own U+FFFD (EF BF BD), while a valid sequence
// between bad ones stays. The surrogate ED A0 80 gives three replacements and the four bytes past
// U+10FFFF give four. NUL passes unchanged.
TEST(PrometheusText, ReplacesBytesThatAreNotUtf8) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string raw;
    std::string escaped;
  } cases[] = {
      {"\xBC\xDB\xB8\xF1", r + "\xDB\xB8" + r},             // GBK text, partly well-formed by chance
      {"ab\xE4\xBB", "ab" + r + r},                         // cut at the end
      {"\xE4\xBB" "x", r + r + "x"},                        // cut in the middle
      {"\xC0\xAF", r + r},                                  // overlong "/"
      {"\xED\xA0\x80", r + r + r},                          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                  // past U+10FFFF
      {"\x80\"", r + "\\\""},                               // a stray byte does not swallow the quote
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& c : cases) {
    std::string label;
    appendEscapedLabelValue(label, c.raw);
    EXPECT_EQ(label, c.escaped);
  }
}

// Metric names may hold colons but label names may not, label names starting with "__" are
// reserved, and neither may start with a digit or hold non-ASCII letters.
TEST(PrometheusText, NameRules) {
  for (const char* good : {"a", "gateway_http_requests_total", "_x", "ns:sub:name", "A9_b"}) {
    EXPECT_TRUE(isValidMetricName(good)) << good;
  }
  for (const char* bad : {"", "9a", "a-b", "a b", "a.b", "caf\xC3\xA9"}) EXPECT_FALSE(isValidMetricName(bad)) << bad;
  for (const char* good : {"endpoint", "_x", "A9_b", "le"}) EXPECT_TRUE(isValidLabelName(good)) << good;
  for (const char* bad : {"", "__name__", "__x", "a:b", "9a", "a-b"}) EXPECT_FALSE(isValidLabelName(bad)) << bad;
}
