/*
 * Checks originMatchesHost, which compares a request's Origin with its Host, and isAddressHost,
 * which tells IP literals and localhost from other names.
 */
#include "RestAPI/SameOrigin.h"

#include <gtest/gtest.h>

namespace Veko::Gateway {
namespace {

TEST(SameOrigin, OriginMustNameTheRequestsHost) {
  struct Case {
    const char* origin;
    const char* host;
    bool same;
  };
  // Hosts compare without case; an http origin without port matches port 80, the https one does
  // not; null, a file origin, an origin with a path or an empty Host never match.
  const Case cases[] = {
      {"http://127.0.0.1:8081", "127.0.0.1:8081", true},
      {"http://LOCALHOST:8081", "localhost:8081", true},
      {"http://localhost", "localhost:80", true},
      {"https://gw.example", "gw.example", true},
      {"http://[::1]:8081", "[::1]:8081", true},
      {"http://127.0.0.1:8082", "127.0.0.1:8081", false},
      {"http://evil.example", "127.0.0.1:8081", false},
      {"http://evil.example:8081", "127.0.0.1:8081", false},
      {"https://localhost", "localhost:80", false},
      {"null", "127.0.0.1:8081", false},
      {"file://", "127.0.0.1:8081", false},
      {"http://127.0.0.1:8081/path", "127.0.0.1:8081", false},
      {"http://127.0.0.1:8081", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(originMatchesHost(c.origin, c.host), c.same) << c.origin << " / " << c.host;
}

TEST(SameOrigin, AddressHostsAreIpLiteralsAndLocalhost) {
  for (const char* host : {"127.0.0.1", "127.0.0.1:8081", "10.1.2.3:80", "[::1]:8081", "[::1]", "localhost:8081",
                           "LocalHost"}) {
    EXPECT_TRUE(isAddressHost(host)) << host;
  }
  // Names that merely contain localhost or an IP, such as localhost.evil.example, are not address
  // hosts, and neither is an empty one.
  for (const char* host : {"evil.example", "evil.example:8081", "localhost.evil.example", "127.0.0.1.nip.io:80", ""}) {
    EXPECT_FALSE(isAddressHost(host)) << host;
  }
}

}  // namespace
}  // namespace Veko::Gateway
