#include "RestAPI/JsonDoc.h"

#include <boost/property_tree/json_parser.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace Veko::Gateway {

namespace {

// The tree library parses nested values by recursion; a request of a
// megabyte of "[" would exhaust a worker's stack. Requests of this gateway
// are flat objects, so a low bound costs nothing.
constexpr int kMaxNesting = 64;

bool nestsTooDeep(const std::string& text) {
  int depth = 0;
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
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string trimmedFixed(double value) {
  // Sized by a first pass so that large magnitudes keep all their digits.
  const int length = std::snprintf(nullptr, 0, "%.4f", value);
  if (length <= 0) return "0";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.4f", value);
  text.resize(static_cast<std::size_t>(length));

  int removed = 0;
  while (removed < 4 && !text.empty() && text.back() == '0') {
    text.pop_back();
    ++removed;
  }
  if (removed == 4 && !text.empty() && text.back() == '.') text.pop_back();
  return text;
}

bool JsonDoc::parse(const std::string& text) {
  m_tree.clear();
  if (nestsTooDeep(text)) return false;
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

bool JsonDoc::putString(const std::string& key, const std::string& text) {
  m_tree.put(key, text);
  return true;
}

bool JsonDoc::putInt(const std::string& key, int value) {
  return putString(key, std::to_string(value));
}

bool JsonDoc::putDouble(const std::string& key, double value) {
  return putString(key, trimmedFixed(value));
}

bool JsonDoc::putArray(const JsonArray& array) {
  m_tree.put_child(array.m_name, array.m_tree);
  return true;
}

bool JsonDoc::putArray(JsonArray&& array) {
  m_tree.put_child(array.m_name, boost::property_tree::ptree()).swap(array.m_tree);
  return true;
}

void JsonDoc::clear() {
  m_tree.clear();
}

JsonArray::JsonArray(std::string name) : m_name(std::move(name)) {}

bool JsonArray::push(const JsonDoc& element) {
  try {
    m_tree.push_back(std::make_pair(std::string(), element.m_tree));
  } catch (const std::exception&) {
    m_tree.clear();
    return false;
  }
  return true;
}

bool JsonArray::push(JsonDoc&& element) {
  try {
    m_tree.push_back(std::make_pair(std::string(), boost::property_tree::ptree()))->second.swap(element.m_tree);
  } catch (const std::exception&) {
    m_tree.clear();
    return false;
  }
  return true;
}

}  // namespace Veko::Gateway
