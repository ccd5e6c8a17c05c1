#pragma once
// The pieces of the Prometheus text exposition format (version 0.0.4) that
// every metric kind shares: how names look, how numbers and texts are
// written so that a Prometheus server parses them back to the same value.

#include <cstdint>
#include <string>
#include <string_view>

namespace Veko::Base::Common {

// The Content-Type a scrape answer carries.
inline constexpr const char* kPrometheusContentType = "text/plain; version=0.0.4; charset=utf-8";

// [a-zA-Z_:][a-zA-Z0-9_:]*
bool isValidMetricName(std::string_view name);
// [a-zA-Z_][a-zA-Z0-9_]*, and not starting with "__" (reserved for Prometheus itself).
bool isValidLabelName(std::string_view name);

// Integers without exponent, "+Inf", "-Inf", "NaN"; other values in the
// shortest form that parses back to the same double.
void appendPrometheusNumber(std::string& out, double value);
void appendPrometheusNumber(std::string& out, std::uint64_t value);

// The text between the double quotes of a label value: backslash, double
// quote and line feed escaped. Bytes that are not UTF-8 (a GBK instrument
// name, a cut multi-byte character) become U+FFFD, since a scrape with
// invalid UTF-8 is refused whole.
void appendEscapedLabelValue(std::string& out, std::string_view value);
// The text of a "# HELP" line: backslash and line feed escaped, not UTF-8 as above.
void appendEscapedHelp(std::string& out, std::string_view help);

}  // namespace Veko::Base::Common
