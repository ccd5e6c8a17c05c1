/*
 * Writes a pretty-printed answer object holding one list member, straight into text, one element
 * at a time. The constructor opens the object and writes the member's name. beginElement closes
 * the previous element and opens the next, the put calls add members to the element open last, and
 * finish closes the list and the object. An element is closed only when the next one begins or at
 * finish, so the writer never needs to know which element is the last.
 */
#include "RestAPI/JsonListWriter.h"

#include "RestAPI/JsonDoc.h"

#include <charconv>

namespace Veko::Gateway {

namespace {

// Indents of the pretty form: the list is a member of the answer (level 1),
// its elements sit at level 2 and their members at level 3.
constexpr std::string_view kListIndent = "    ";
constexpr std::string_view kElementIndent = "        ";
constexpr std::string_view kMemberIndent = "            ";

// Bytes 0x20 to 0xFF pass as they are, except '"', '/' and '\\'; every byte below 0x20 is escaped,
// as the tree writer escapes them.
struct UnescapedBytes {
  bool passes[256] = {};
  constexpr UnescapedBytes() {
    for (int c = 0x20; c < 256; ++c) passes[c] = c != '"' && c != '/' && c != '\\';
  }
};
constexpr UnescapedBytes kUnescaped;

bool passesUnescaped(unsigned char c) {
  return kUnescaped.passes[c];
}

}  // namespace

void appendJsonEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (passesUnescaped(c)) continue;
    // Copies the run of passing bytes before c in one append rather than byte by byte.
    out.append(text.data() + run, i - run);
    run = i + 1;
    out += '\\';
    switch (c) {
      case '\b': out += 'b'; break;
      case '\f': out += 'f'; break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      case '"':
      case '/':
      case '\\': out += static_cast<char>(c); break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
}

JsonListWriter::JsonListWriter(std::string_view name) : m_name(name) {
  m_text += "{\n";
  m_text += kListIndent;
  m_text += '"';
  appendJsonEscaped(m_text, m_name);
  m_text += "\": ";
}

void JsonListWriter::beginElement() {
  if (m_elements > 0) {
    closeElement();
    m_text += ",\n";
    // Sized once, after the first element is closed and its separator written, so the length
    // measured is that of a whole element.
    if (m_elements == 1) reserveLikeTheFirst();
  } else {
    m_text += "[\n";
    m_firstElementStart = m_text.size();
  }
  m_text += kElementIndent;
  m_elementEmpty = true;
  ++m_elements;
}

void JsonListWriter::reserveLikeTheFirst() {
  if (m_expectedElements <= 1) return;
  // perElement includes the ",\n" separator. Example: a first element of 200 bytes with 1000
  // expected gives 200 × 999 = 199800, plus an eighth (24975), plus 12 bytes for the closing text.
  const std::size_t perElement = m_text.size() - m_firstElementStart;
  // Texts differ in length from element to element: an eighth more.
  const std::size_t estimate = perElement * (m_expectedElements - 1);
  m_text.reserve(m_text.size() + estimate + estimate / 8 + kListIndent.size() + 8);
}

void JsonListWriter::closeElement() {
  // An object without members is a leaf to the tree writer: "".
  if (m_elementEmpty) {
    m_text += "\"\"";
    return;
  }
  m_text += '\n';
  m_text += kElementIndent;
  m_text += '}';
}

bool JsonListWriter::putString(std::string_view key, std::string_view text) {
  // The first member opens the element's brace; each later member follows a comma.
  m_text += m_elementEmpty ? "{\n" : ",\n";
  m_elementEmpty = false;
  m_text += kMemberIndent;
  m_text += '"';
  appendJsonEscaped(m_text, key);
  m_text += "\": \"";
  appendJsonEscaped(m_text, text);
  m_text += '"';
  return true;
}

bool JsonListWriter::putInt(std::string_view key, int value) {
  // Sixteen bytes hold any int, which needs at most eleven characters with its sign.
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  return putString(key, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

bool JsonListWriter::putDouble(std::string_view key, double value) {
  char digits[64];
  const std::string_view text = trimmedFixed(value, digits, sizeof(digits));
  if (!text.empty()) return putString(key, text);
  return putString(key, trimmedFixed(value));  // beyond the buffer: a huge magnitude
}

std::string JsonListWriter::finish() {
  if (m_elements > 0) {
    closeElement();
    m_text += '\n';
    m_text += kListIndent;
    m_text += ']';
  } else {
    // No element was begun, so the member's value is "", as the tree writer writes an empty list.
    m_text += "\"\"";
  }
  m_text += "\n}\n";
  // Moves the text out, which leaves the writer spent.
  return std::move(m_text);
}

}  // namespace Veko::Gateway
