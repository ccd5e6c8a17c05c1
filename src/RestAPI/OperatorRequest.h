#pragma once
// A request to the operator listener as its handler sees it: method, path
// and its parameters, the decoded query, the header fields and the body.

#include "RestAPI/RequestTarget.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Veko::Gateway {

class OperatorRequest {
 public:
  using Message = boost::beast::http::request<boost::beast::http::string_body>;
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  OperatorRequest(Message message, RequestTarget target, Parameters pathParameters)
      : m_message(std::move(message)), m_target(std::move(target)), m_pathParameters(std::move(pathParameters)) {}

  std::string_view method() const { return toView(m_message.method_string()); }
  // As sent, without the query.
  const std::string& path() const { return m_target.path; }
  // A parameter of the route's pattern ("id" of "/orders/{id}"), decoded.
  std::optional<std::string_view> pathParameter(std::string_view name) const;
  const Parameters& pathParameters() const { return m_pathParameters; }
  // The first value of a query parameter, decoded.
  std::optional<std::string_view> queryParameter(std::string_view name) const { return m_target.queryValue(name); }
  const Parameters& queryParameters() const { return m_target.query; }
  // A header field's value; empty when absent.
  std::string_view header(std::string_view name) const { return toView(m_message[toBeast(name)]); }
  const std::string& body() const { return m_message.body(); }
  bool keepAlive() const { return m_message.keep_alive(); }

 private:
  static std::string_view toView(boost::beast::string_view text) { return {text.data(), text.size()}; }
  static boost::beast::string_view toBeast(std::string_view text) { return {text.data(), text.size()}; }

  Message m_message;
  RequestTarget m_target;
  Parameters m_pathParameters;
};

inline std::optional<std::string_view> OperatorRequest::pathParameter(std::string_view name) const {
  for (const auto& [key, value] : m_pathParameters) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace Veko::Gateway
