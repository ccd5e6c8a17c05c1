#pragma once
// The operator listener's token: when one is set, every protected request
// carries it, as "Authorization: Bearer <token>" or, for browser WebSocket
// and EventSource clients (which cannot set headers), as a "token" query
// parameter.

#include <optional>
#include <string>
#include <string_view>

namespace Veko::Gateway {

class AccessToken {
 public:
  enum class Verdict {
    Admitted,
    Missing,  // no token given
    Wrong,
  };

  // Empty: no token required.
  explicit AccessToken(std::string token) : m_token(std::move(token)) {}

  bool required() const { return !m_token.empty(); }
  // The header's token when it has a Bearer one, else the query's.
  Verdict check(std::string_view authorization, std::optional<std::string_view> queryToken) const;

 private:
  std::string m_token;
};

// The token of an "Authorization" header of scheme Bearer (in any case);
// nothing for another scheme or an empty token.
std::optional<std::string_view> bearerToken(std::string_view authorization);

// Whether the texts are equal, in a time that depends on the length of
// `given` only: neither the content nor the length of `expected` (the
// secret) shows in how long the comparison takes.
bool constantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace Veko::Gateway
