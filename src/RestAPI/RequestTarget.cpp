/*
 * Decodes a request target. The path is split at '/' first and each segment is percent-decoded.
 * Then the query is cut at '&' and '=', and each side is decoded with '+' read as a space. Any bad
 * escape makes the whole parse fail.
 */
#include "RestAPI/RequestTarget.h"

namespace Veko::Gateway {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' needs two hex digits after it: "%2F" gives '/', while "%2" at the end or "%zz" returns
// false. '+' becomes a space only when plusIsSpace is set, which is for the query.
bool percentDecode(std::string_view text, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

// Searches in the order sent, so a repeated name yields its first value.
std::optional<std::string_view> RequestTarget::queryValue(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  // A leading slash is skipped, so "/" gives one empty segment and "a/b" gives "a" and "b".
  std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool parseRequestTarget(std::string_view target, RequestTarget& out) {
  // The target is reset first, so on failure `out` holds only what was decoded before the bad
  // part.
  out = RequestTarget{};
  if (target.empty() || target.front() != '/') return false;
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  out.path = std::string(path);
  for (const std::string& raw : splitPath(path)) {
    std::string segment;
    if (!percentDecode(raw, false, segment)) return false;
    out.segments.push_back(std::move(segment));
  }
  if (question == std::string_view::npos) return true;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs, as in "a&&b" or after a trailing '&', are dropped. A pair without '=' gets an
    // empty value, because its whole text is decoded as the name.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    std::string name;
    std::string value;
    if (!percentDecode(pair.substr(0, equals), true, name)) return false;
    if (equals != std::string_view::npos && !percentDecode(pair.substr(equals + 1), true, value)) return false;
    out.query.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

}  // namespace Veko::Gateway
