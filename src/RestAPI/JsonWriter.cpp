/*
 * Builds compact JSON in one string and tracks the open containers on a stack. Before each value,
 * beforeValue writes the comma an array needs, or no comma when the value follows a key; key does
 * the same for the members of an object. Strings go through appendJsonString, which escapes them
 * and repairs invalid UTF-8 in the same pass. Raw values are copied through appendRepairedUtf8.
 * Both rely on sequenceLength to check one multi-byte sequence. take hands the text over and
 * resets the stack, so the writer can start a new document.
 */
#include "RestAPI/JsonWriter.h"

#include "RestAPI/JsonDoc.h"

#include <cassert>
#include <charconv>
#include <cmath>

namespace Veko::Gateway {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence starting `bytes` (of `size` > 0 bytes):
// positive when it is well formed, otherwise minus the length of its maximal
// subpart, the bytes a decoder replaces with one U+FFFD (Unicode table 3-7:
// no overlong forms, no surrogates, nothing above U+10FFFF).
int sequenceLength(const unsigned char* bytes, std::size_t size) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  int trailing;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Each lead byte narrows the range of its first trailing byte. E0 needs A0–BF (no overlong
  // forms), ED needs 80–9F (no surrogates), F0 needs 90–BF and F4 needs 80–8F (nothing above
  // U+10FFFF).
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2;
    low = 0xA0;
  } else if (lead == 0xED) {
    trailing = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {
    trailing = 3;
    low = 0x90;
  } else if (lead == 0xF4) {
    trailing = 3;
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else {
    // C0, C1, F5–FF and a stray trailing byte 80–BF start no sequence, so that single byte is
    // replaced.
    return -1;
  }
  for (int k = 1; k <= trailing; ++k) {
    // The text ends inside the sequence, and the k bytes seen so far form one maximal subpart.
    // Example: E2 82 at the end returns -2, so both bytes become one U+FFFD.
    if (static_cast<std::size_t>(k) >= size) return -k;
    const unsigned char next = bytes[k];
    // A trailing byte out of range ends the subpart before it, so that byte is examined again as a
    // lead. Example: E0 80 returns -1, and 80 then gets its own U+FFFD.
    if (next < low || next > high) return -k;
    // Only the first trailing byte has a narrowed range; the bytes after it take 80–BF.
    low = 0x80;
    high = 0xBF;
  }
  return trailing + 1;
}

// ASCII bytes a JSON string carries unescaped.
bool passesUnescaped(unsigned char c) {
  // Unlike the list writer's table, this passes '/' and stops at 0x80, which sends every non-ASCII
  // byte through the UTF-8 check.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

}  // namespace

void appendRepairedUtf8(std::string& out, std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t run = 0;  // start of the bytes not yet appended
  std::size_t i = 0;
  while (i < size) {
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = sequenceLength(data + i, size - i);
    if (length > 0) {
      i += static_cast<std::size_t>(length);
      continue;
    }
    // Flushes the valid run, then writes one U+FFFD for the whole invalid subpart.
    out.append(bytes.data() + run, i - run);
    out += kReplacement;
    i += static_cast<std::size_t>(-length);
    run = i;
  }
  out.append(bytes.data() + run, size - run);
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = data[i];
    if (passesUnescaped(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const int length = sequenceLength(data + i, size - i);
      if (length > 0) {
        i += static_cast<std::size_t>(length);
        continue;
      }
      out.append(text.data() + run, i - run);
      out += kReplacement;
      i += static_cast<std::size_t>(-length);
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\f': out += 'f'; break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, size - run);
  out += '"';
}

void JsonWriter::beforeValue() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (m_levels.empty()) return;
  assert(!m_levels.back().object);  // an object's values follow their keys
  // The first value of an array takes no comma; every later value is preceded by one.
  if (!m_levels.back().first) m_text += ',';
  m_levels.back().first = false;
}

void JsonWriter::open(char bracket) {
  beforeValue();
  m_text += bracket;
  // The new level starts with first set, so its first member or element takes no comma.
  m_levels.push_back(Level{bracket == '{', true});
}

void JsonWriter::close(char bracket) {
  assert(!m_levels.empty() && m_levels.back().object == (bracket == '}') && !m_afterKey);
  m_levels.pop_back();
  m_text += bracket;
}

JsonWriter& JsonWriter::beginObject() {
  open('{');
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  close('}');
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  open('[');
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  assert(!m_levels.empty() && m_levels.back().object && !m_afterKey);
  if (!m_levels.back().first) m_text += ',';
  m_levels.back().first = false;
  appendJsonString(m_text, name);
  m_text += ':';
  // The next value belongs to this key, so beforeValue only clears this flag and writes no comma.
  m_afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  appendJsonString(m_text, text);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  beforeValue();
  char digits[24];
  // 24 bytes hold any int64, which needs at most 20 characters with its sign.
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  m_text.append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t value) {
  beforeValue();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  m_text.append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  // Returns before beforeValue because null() calls beforeValue itself; calling both would treat
  // the null as a second value after the key.
  if (!std::isfinite(value)) return null();
  beforeValue();
  char digits[64];
  const std::string_view text = trimmedFixed(value, digits, sizeof(digits));
  if (!text.empty()) {
    m_text += text;
  } else {
    m_text += trimmedFixed(value);  // a magnitude beyond the buffer
  }
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  m_text += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  m_text += "null";
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  if (json.empty()) return null();  // no value at all would break the text
  beforeValue();
  appendRepairedUtf8(m_text, json);
  return *this;
}

bool JsonWriter::putString(std::string_view name, std::string_view text) {
  key(name).string(text);
  return true;
}

bool JsonWriter::putInt(std::string_view name, int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  return putString(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

bool JsonWriter::putDouble(std::string_view name, double value) {
  char digits[64];
  const std::string_view text = trimmedFixed(value, digits, sizeof(digits));
  if (!text.empty()) return putString(name, text);
  return putString(name, trimmedFixed(value));
}

std::string JsonWriter::take() {
  // Reset so that text written after take starts a fresh document, even if containers were left
  // open.
  m_levels.clear();
  m_afterKey = false;
  std::string text;
  text.swap(m_text);
  return text;
}

}  // namespace Veko::Gateway
