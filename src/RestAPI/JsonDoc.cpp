#include "RestAPI/JsonDoc.h"

#include <boost/property_tree/json_parser.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace Veko::Gateway {

namespace {

// The tree library parses nested values by recursion; a request of a
// megabyte of "[" would exhaust a worker's stack. Requests of this gateway
// are flat objects, so a low bound costs nothing.
constexpr int kMaxNesting = 64;
// Each value becomes a tree node of some 300 bytes: a megabyte of "[0,0,..."
// would cost 150 MB and a worker's time for hundreds of milliseconds. The
// requests of the seven endpoints are flat objects of a dozen members.
constexpr std::size_t kMaxValues = 10000;

// Whether the text stays within both bounds, by one pass over its bytes
// before any tree is built. Values are counted as the parser would make
// them: the top-level one, one per member (its ':'), one per array element
// (the first after '[', then one per ','); brackets and commas inside
// strings are text. Malformed text is merely scanned safely: the parser
// refuses it afterwards.
bool withinBounds(const std::string& text) {
  int depth = 0;
  std::uint64_t arrays = 0;  // bit d - 1: the container at depth d is an array
  bool firstElement = false;  // just after '[': a value unless ']' follows
  std::size_t values = 1;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (firstElement) {
      firstElement = false;
      if (c != ']') ++values;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        if (++depth > kMaxNesting) return false;
        if (c == '[') {
          arrays |= std::uint64_t{1} << (depth - 1);
          firstElement = true;
        } else {
          arrays &= ~(std::uint64_t{1} << (depth - 1));
        }
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        break;
      case ':':
        ++values;
        break;
      case ',':
        if (depth > 0 && (arrays >> (depth - 1) & 1) != 0) ++values;
        break;
      default:
        break;
    }
    if (values > kMaxValues) return false;
  }
  return true;
}

}  // namespace

namespace {

// Trims a "%.4f" text in place and returns its new length.
std::size_t trimFixed(char* text, std::size_t length) {
  int removed = 0;
  while (removed < 4 && length > 0 && text[length - 1] == '0') {
    --length;
    ++removed;
  }
  if (removed == 4 && length > 0 && text[length - 1] == '.') --length;
  return length;
}

}  // namespace

std::string_view trimmedFixed(double value, char* buffer, std::size_t capacity) {
  std::size_t length = 0;
  if (std::isfinite(value)) {
    // Gives the digits "%.4f" gives (both round the exact binary value
    // correctly), several times faster; answers format many amounts.
    const auto result = std::to_chars(buffer, buffer + capacity, value, std::chars_format::fixed, 4);
    if (result.ec != std::errc()) return {};
    length = static_cast<std::size_t>(result.ptr - buffer);
  } else {
    const int written = std::snprintf(buffer, capacity, "%.4f", value);
    if (written <= 0 || static_cast<std::size_t>(written) >= capacity) return {};
    length = static_cast<std::size_t>(written);
  }
  return std::string_view(buffer, trimFixed(buffer, length));
}

std::string trimmedFixed(double value) {
  char small[64];
  const std::string_view text = trimmedFixed(value, small, sizeof(small));
  if (!text.empty()) return std::string(text);
  // Sized by a first pass so that large magnitudes keep all their digits.
  const int length = std::snprintf(nullptr, 0, "%.4f", value);
  if (length <= 0) return "0";
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), "%.4f", value);
  large.resize(trimFixed(large.data(), static_cast<std::size_t>(length)));
  return large;
}

bool JsonDoc::parse(const std::string& text) {
  m_tree.clear();
  if (!withinBounds(text)) return false;
  std::istringstream in(text);
  try {
    boost::property_tree::read_json(in, m_tree);
  } catch (const boost::property_tree::ptree_error&) {
    return false;
  }
  return true;
}

std::string JsonDoc::toString() const {
  std::ostringstream out;
  try {
    boost::property_tree::write_json(out, m_tree, true);
  } catch (const boost::property_tree::ptree_error&) {
    return "";
  }
  return out.str();
}

std::string JsonDoc::getString(const std::string& key) const {
  const auto child = m_tree.get_child_optional(key);
  if (!child || !child->empty()) return "";
  return child->data();
}

double JsonDoc::getDouble(const std::string& key) const {
  const std::string text = getString(key);
  const char* first = text.data();
  const char* const last = text.data() + text.size();
  // from_chars knows no '+' sign; accept it before a digit or a point.
  if (last - first >= 2 && first[0] == '+' &&
      (std::isdigit(static_cast<unsigned char>(first[1])) || first[1] == '.')) {
    ++first;
  }
  double value = 0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (first == last || result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) return 0;
  return value;
}

bool JsonDoc::putString(const std::string& key, std::string_view text) {
  m_tree.put(key, std::string(text));
  return true;
}

bool JsonDoc::putInt(const std::string& key, int value) {
  return putString(key, std::to_string(value));
}

void JsonDoc::clear() {
  m_tree.clear();
}

}  // namespace Veko::Gateway
