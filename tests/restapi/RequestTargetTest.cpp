/*
 * Checks parseRequestTarget: path kept as sent, segments and query pairs percent-decoded, which
 * targets it refuses, and queryValue's pick among repeats.
 */
#include "RestAPI/RequestTarget.h"

#include <gtest/gtest.h>

namespace Veko::Gateway {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Segments = std::vector<std::string>;

TEST(RequestTarget, DecodesSegmentsAndQuery) {
  struct Case {
    const char* target;
    const char* path;
    Segments segments;
    Pairs query;
  };
  // The root gives one empty segment and a trailing slash an empty last one; + stays literal in
  // segments but is a space in query values; empty pairs vanish, a key without = gets an empty
  // value, repeats keep their order.
  const Case cases[] = {
      {"/", "/", {""}, {}},
      {"/health", "/health", {"health"}, {}},
      {"/orders/", "/orders/", {"orders", ""}, {}},
      {"/orders/a%2Fb%20c+d", "/orders/a%2Fb%20c+d", {"orders", "a/b c+d"}, {}},
      {"/orders?status=NEW&symbol=00700", "/orders", {"orders"}, {{"status", "NEW"}, {"symbol", "00700"}}},
      {"/q?a=x+y%2B1&&b&c=&=v&d=%E4%B8%AD", "/q", {"q"},
       {{"a", "x y+1"}, {"b", ""}, {"c", ""}, {"", "v"}, {"d", "\xE4\xB8\xAD"}}},
      {"/q?a=1&a=2", "/q", {"q"}, {{"a", "1"}, {"a", "2"}}},
      {"/q?", "/q", {"q"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RequestTarget target;
    ASSERT_TRUE(parseRequestTarget(c.target, target));
    EXPECT_EQ(target.path, c.path);
    EXPECT_EQ(target.segments, c.segments);
    EXPECT_EQ(target.query, c.query);
  }
}

TEST(RequestTarget, RefusesWhatIsNotAPathOrHasBadEscapes) {
  // Refused: empty, asterisk and scheme-qualified targets, ones not starting with a slash, and any
  // percent escape cut short or not hex, in path or query.
  for (const char* bad : {"", "*", "orders", "http://host/orders", "/a%2", "/a%zz", "/q?a=%", "/q?%g1=2", "/q?a=%4"}) {
    RequestTarget target;
    EXPECT_FALSE(parseRequestTarget(bad, target)) << bad;
  }
}

TEST(RequestTarget, FirstQueryValueWins) {
  RequestTarget target;
  ASSERT_TRUE(parseRequestTarget("/q?a=1&a=2&b", target));
  EXPECT_EQ(target.queryValue("a"), std::optional<std::string_view>("1"));
  // A key with no = is present with an empty value, unlike a key never sent.
  EXPECT_EQ(target.queryValue("b"), std::optional<std::string_view>(""));
  EXPECT_EQ(target.queryValue("c"), std::nullopt);
}

}  // namespace
}  // namespace Veko::Gateway
