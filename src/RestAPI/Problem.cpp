/*
 * Renders problem details as JSON. The standard members go through a JsonWriter, while extra
 * members are kept as ready JSON text, each with its own leading comma. json() splices that text
 * in before the closing brace, which it writes by hand.
 */
#include "RestAPI/Problem.h"

#include "RestAPI/JsonWriter.h"

// Beast's status header uses std::ostream without including it.
#include <ostream>

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace Veko::Gateway {

// Codes Beast does not know become its unknown status, and that status's phrase is returned.
std::string_view statusReason(unsigned status) {
  const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
  return std::string_view(reason.data(), reason.size());
}

Problem::Problem(unsigned status, std::string detail)
    : m_status(status), m_title(statusReason(status)), m_detail(std::move(detail)) {}

Problem& Problem::type(std::string uri, std::string title) {
  m_type = std::move(uri);
  m_title = std::move(title);
  return *this;
}

Problem& Problem::with(std::string_view name, std::string_view text) {
  m_extra += ',';
  appendJsonString(m_extra, name);
  m_extra += ':';
  appendJsonString(m_extra, text);
  return *this;
}

// 24 bytes hold any int64 in decimal, which is at most 19 digits and a sign. For example,
// with("n", -42) appends ,"n":-42.
Problem& Problem::with(std::string_view name, std::int64_t value) {
  m_extra += ',';
  appendJsonString(m_extra, name);
  m_extra += ':';
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  m_extra.append(digits, result.ptr);
  return *this;
}

std::string Problem::json() const {
  JsonWriter writer;
  writer.beginObject();
  writer.key("type").string(m_type);
  writer.key("title").string(m_title);
  writer.key("status").unsignedInteger(m_status);
  // An empty detail leaves the member out rather than writing an empty string.
  if (!m_detail.empty()) writer.key("detail").string(m_detail);
  std::string text = writer.take();
  text += m_extra;
  text += '}';
  return text;
}

}  // namespace Veko::Gateway
