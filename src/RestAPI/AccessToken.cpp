/*
 * Reads the operator listener's token from a request and compares it with the configured one.
 * check takes the Bearer token of the Authorization header through bearerToken, falls back to the
 * query token only when the header gives none, and compares with constantTimeEquals.
 */
#include "RestAPI/AccessToken.h"

#include <cctype>

namespace Veko::Gateway {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::string_view> bearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer";
  // A space or tab must follow the scheme: "Bearer" alone (not longer than the scheme) or
  // "Bearerx" gives nothing.
  if (authorization.size() <= kScheme.size() || !isSpace(authorization[kScheme.size()])) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) return std::nullopt;
  }
  // Blanks on both sides are dropped: "bearer  abc " yields "abc".
  std::string_view token = authorization.substr(kScheme.size());
  while (!token.empty() && isSpace(token.front())) token.remove_prefix(1);
  while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
  if (token.empty()) return std::nullopt;
  return token;
}

bool constantTimeEquals(std::string_view given, std::string_view expected) {
  if (expected.empty()) return given.empty();
  // A length difference already sets the result. The loop runs over all of given and reads
  // expected modulo its length, so no index leaves it: given "abcd" against "ab" compares c with a
  // and d with b.
  unsigned difference = given.size() != expected.size() ? 1u : 0u;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
  }
  return difference == 0;
}

AccessToken::Verdict AccessToken::check(std::string_view authorization,
                                        std::optional<std::string_view> queryToken) const {
  if (!required()) return Verdict::Admitted;
  std::optional<std::string_view> given = bearerToken(authorization);
  if (!given) given = queryToken;
  if (!given) return Verdict::Missing;
  return constantTimeEquals(*given, m_token) ? Verdict::Admitted : Verdict::Wrong;
}

}  // namespace Veko::Gateway
