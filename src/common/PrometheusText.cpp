#include "common/PrometheusText.h"

#include <charconv>
#include <cmath>

namespace Veko::Base::Common {

namespace {

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
// Overlong forms, surrogates and code points past U+10FFFF are not well formed.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

template <class Escape>
void appendUtf8Escaped(std::string& out, std::string_view text, Escape escape) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      escape(out, text[0]);
    } else {
      out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
}

}  // namespace

bool isValidMetricName(std::string_view name) {
  if (name.empty() || !(isNameStart(name[0]) || name[0] == ':')) return false;
  for (char c : name) {
    if (!isNameChar(c) && c != ':') return false;
  }
  return true;
}

bool isValidLabelName(std::string_view name) {
  if (name.empty() || !isNameStart(name[0]) || name.substr(0, 2) == "__") return false;
  for (char c : name) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

void appendPrometheusNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  // Every integer up to 2^53 is exact in a double; writing it as one keeps
  // counts and byte sizes free of exponents ("1e+06").
  const double magnitude = std::fabs(value);
  if (magnitude < 9007199254740992.0 && value == std::trunc(value)) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
    out.append(digits, written.ptr);
    return;
  }
  char buffer[64];
  // Plain decimals for the range latencies and bucket bounds live in
  // ("0.0002", not "2e-04"); the shortest round-trip form elsewhere.
  const auto format = magnitude >= 1e-6 && magnitude < 1e15 ? std::chars_format::fixed : std::chars_format::general;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  out.append(buffer, result.ptr);
}

void appendPrometheusNumber(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendEscapedLabelValue(std::string& out, std::string_view value) {
  appendUtf8Escaped(out, value, [](std::string& text, char c) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      case '\n': text += "\\n"; break;
      default: text += c;
    }
  });
}

void appendEscapedHelp(std::string& out, std::string_view help) {
  appendUtf8Escaped(out, help, [](std::string& text, char c) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      default: text += c;
    }
  });
}

}  // namespace Veko::Base::Common
