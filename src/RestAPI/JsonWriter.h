#pragma once
// Compact JSON text with real types, written straight into one string: the
// operator listener's answers and events.
//
// The text is always UTF-8: record texts from the front may hold GBK or
// otherwise invalid bytes, and a browser fails a WebSocket connection on
// the first invalid sequence. Each maximal invalid subpart of a string (or
// of a raw value) becomes U+FFFD, the way browsers decode.
//
// The writer trusts its caller for the structure: a key before every value
// inside an object and none inside an array, every container closed. Debug
// builds assert it.
//
// It also offers JsonDoc's put operations (putString, putInt, putDouble), so
// that the record writers of RecordJson.h fill the object opened last with
// the same members, all string values, as the query answers show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Veko::Gateway {

class JsonWriter {
 public:
  JsonWriter() = default;

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& unsignedInteger(std::uint64_t value);
  // Finite values in the gateway's trimmed fixed form (four decimals at
  // most, unquoted: 12.5, 100, 0.0001); NaN and infinities are null, which
  // JSON has no other way to say.
  JsonWriter& number(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A value already written as JSON (an object from another writer, say).
  // Its bytes are taken as they are, invalid UTF-8 repaired; "" is null.
  JsonWriter& raw(std::string_view json);

  // The record writers' interface: a member with a string value on the
  // object open last. Always true.
  bool putString(std::string_view name, std::string_view text);
  bool putInt(std::string_view name, int value);
  bool putDouble(std::string_view name, double value);

  const std::string& text() const { return m_text; }
  // The text; the writer is empty afterwards.
  std::string take();

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);

  std::string m_text;
  struct Level {
    bool object;
    bool first;  // nothing written in it yet
  };
  std::vector<Level> m_levels;  // the open containers, innermost last
  bool m_afterKey = false;
};

// The record writers' interface (RecordJson.h) with real types: texts as
// strings, ints and doubles as numbers, on the object the writer has open.
// The order API shows records so; the events and the query answers keep
// every value a string.
class TypedMembers {
 public:
  explicit TypedMembers(JsonWriter& out) : m_out(out) {}
  bool putString(std::string_view name, std::string_view text) {
    m_out.key(name).string(text);
    return true;
  }
  bool putInt(std::string_view name, int value) {
    m_out.key(name).integer(value);
    return true;
  }
  bool putDouble(std::string_view name, double value) {
    m_out.key(name).number(value);
    return true;
  }

 private:
  JsonWriter& m_out;
};

// Appends `text` as a JSON string (quotes included): '"' and '\\' escaped,
// control characters as \b \f \n \r \t or \u00XX, invalid UTF-8 as U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Appends `bytes` with every maximal invalid UTF-8 subpart replaced by
// U+FFFD; valid text is copied as it is.
void appendRepairedUtf8(std::string& out, std::string_view bytes);

}  // namespace Veko::Gateway
