#include "wire-dump/JsonText.h"

#include <cstdint>
#include <cstdio>

namespace WireDump {

namespace {

// Length of the valid UTF-8 sequence starting at text[at], or 0.
size_t utf8Length(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t min = 0;
  // Lead bytes 0xc0 and 0xc1 fall to the else branch, because they could only start overlong
  // encodings of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, min = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, min = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  // Ensures every continuation byte exists before reading it; the caller guarantees that at is
  // below size.
  if (text.size() - at < length) return 0;
  // 0x7f >> length keeps the lead's payload bits. For E2 82 AC this gives 0x2, then 0x82, then
  // 0x20ac, which is at least 0x800, so the length is 3.
  uint32_t code = lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
  return code < min || code > 0x10ffff || surrogate ? 0 : length;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      appendEscape(out, "\\u%04x", c);
    } else if (c >= 0x80) {
      const size_t length = utf8Length(text, at);
      if (length == 0) {
        // Produces two backslashes, so a byte 0xff reads back from the JSON as the text \xff.
        appendEscape(out, "\\\\x%02x", c);
      } else {
        out.append(text, at, length);
        at += length;
        // Skips the single-byte step below, so at moves past the whole sequence.
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
  out += '"';
  return out;
}

}  // namespace WireDump
