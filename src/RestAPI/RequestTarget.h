#pragma once
// The target of a request to the operator listener, decoded: the path as
// segments and the query as name/value pairs.
//
// The path is split at '/' before decoding, so that an id holding an
// escaped slash ("/orders/a%2Fb") stays one segment. The query is decoded
// as HTML forms encode it ('+' is a space). Bytes are decoded as they are:
// what they mean (and whether they are UTF-8) is the handler's business.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Veko::Gateway {

struct RequestTarget {
  std::string path;  // as sent, without the query
  // "/" is one empty segment, "/a/b/" is "a", "b", "".
  std::vector<std::string> segments;
  // In the order sent; "a&b=" gives ("a", "") and ("b", "").
  std::vector<std::pair<std::string, std::string>> query;

  // The first value of `name`, if the query has one.
  std::optional<std::string_view> queryValue(std::string_view name) const;
};

// False when the target is not an absolute path (with an optional query)
// or holds a '%' that is not followed by two hex digits.
bool parseRequestTarget(std::string_view target, RequestTarget& out);

// Splits a route pattern or a path at '/', without decoding.
std::vector<std::string> splitPath(std::string_view path);

}  // namespace Veko::Gateway
