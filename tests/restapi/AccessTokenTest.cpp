/*
 * Tests the access-token helpers. constantTimeEquals compares whole strings, bearerToken takes the
 * token out of an Authorization header, and AccessToken::check uses a header token in preference
 * to the query value.
 */
#include "RestAPI/AccessToken.h"

#include <gtest/gtest.h>

namespace Veko::Gateway {
namespace {

TEST(AccessToken, ComparesWholeTexts) {
  struct Case {
    const char* given;
    const char* expected;
    bool equal;
  };
  // Prefixes, extensions and repeats of the expected text never match, while two empty texts do.
  const Case cases[] = {
      {"s3cret", "s3cret", true},   {"s3creT", "s3cret", false}, {"s3cre", "s3cret", false},
      {"s3crets", "s3cret", false}, {"", "s3cret", false},       {"s3crets3cret", "s3cret", false},
      {"", "", true},               {"x", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constantTimeEquals(c.given, c.expected), c.equal) << c.given << " / " << c.expected;
  }
}

TEST(AccessToken, ReadsBearerHeaders) {
  struct Case {
    const char* header;
    std::optional<std::string_view> token;
  };
  // The scheme word matches in any case and may be followed by spaces or a tab, and trailing
  // blanks are cut. A scheme with no token, or with no blank before the token, yields nothing.
  const Case cases[] = {
      {"Bearer abc", "abc"},     {"bearer abc", "abc"}, {"BEARER   abc  ", "abc"}, {"Bearer\tabc", "abc"},
      {"Bearer", std::nullopt},  {"Bearer ", std::nullopt}, {"Bearerabc", std::nullopt},
      {"Basic YWJj", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bearerToken(c.header), c.token) << c.header;
}

TEST(AccessToken, HeaderFirstThenQuery) {
  using V = AccessToken::Verdict;
  const AccessToken token("s3cret");
  EXPECT_EQ(token.check("", std::nullopt), V::Missing);
  EXPECT_EQ(token.check("Basic czNjcmV0", std::nullopt), V::Missing);
  EXPECT_EQ(token.check("Bearer s3cret", std::nullopt), V::Admitted);
  EXPECT_EQ(token.check("", std::string_view("s3cret")), V::Admitted);
  // A wrong header token is Wrong even when the query value is right. An empty query value still
  // counts as given, so it is Wrong rather than Missing.
  EXPECT_EQ(token.check("Bearer wrong", std::string_view("s3cret")), V::Wrong);
  EXPECT_EQ(token.check("", std::string_view("")), V::Wrong);
  // An empty configured token admits a request that carries nothing and reports that no token is
  // required.
  EXPECT_EQ(AccessToken("").check("", std::nullopt), V::Admitted);
  EXPECT_FALSE(AccessToken("").required());
}

}  // namespace
}  // namespace Veko::Gateway
