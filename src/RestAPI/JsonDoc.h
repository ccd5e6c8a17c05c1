#pragma once
// The gateway's JSON object: a request read, or an error answer written. It
// wraps a string tree: every value is read and written as text, whatever its
// JSON type, so a request may give a number either as 100 or as "100", and
// every answer value is a JSON string. Lists of records are written by
// JsonListWriter.

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace Veko::Gateway {

class JsonDoc {
 public:
  // Replaces the content with the parsed text; false when the text is not
  // JSON (the content is then undefined and must not be used).
  bool parse(const std::string& text);

  // Pretty form: 4-space indent, members in the order they were put, a line
  // feed at the end; "" when the tree cannot be written as JSON.
  std::string toString() const;

  // Keys are paths with "." as separator. A missing key or one that holds an
  // object or array reads as "" (and as 0).
  std::string getString(const std::string& key) const;
  // 0 unless the whole text is a finite decimal number.
  double getDouble(const std::string& key) const;

  bool putString(const std::string& key, std::string_view text);
  bool putInt(const std::string& key, int value);

  void clear();

 private:
  boost::property_tree::ptree m_tree;
};

// A double's text in the answers: "%.4f" with up to four trailing zeros
// removed, and the decimal point with them when all four went (12.5, 100,
// 0.0001, 0), for any magnitude (no length limit).
std::string trimmedFixed(double value);
// The same written into `buffer`; empty when it does not fit.
std::string_view trimmedFixed(double value, char* buffer, std::size_t capacity);

}  // namespace Veko::Gateway
