#include "common/Url.h"

#include <gtest/gtest.h>

using Veko::Base::Common::parseUrl;
using Veko::Base::Common::resolveHost;

TEST(ParseUrl, Table) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
  };
  // Out-arguments start as "-", "-", 77 so that untouched ones show.
  const Case cases[] = {
      {"tcp://0.0.0.0:8080", true, "tcp", "0.0.0.0", 8080},
      {"tcp://0.0.0.0:8080/path/x?a=1&b&c=3", true, "tcp", "0.0.0.0", 8080},
      {"http://example.org:80/", true, "http", "example.org", 80},
      {"tcp://host:abc", true, "tcp", "host", 0},
      {"tcp://host: 12x", true, "tcp", "host", 12},
      {"tcp://host:", true, "tcp", "host", 0},
      {"tcp://host:-5", false, "tcp", "host", -5},
      {"0.0.0.0:8080", false, "0.0.0.0", "-", 77},   // nothing but digits after the colon
      {"tcp://0.0.0.0", false, "tcp", "-", 77},      // no colon after the host
      {"tcp://:8080", false, "tcp", "-", 77},        // empty host
      {"tcp:/host:1", false, "tcp", "-", 77},
      {"tcp:", false, "tcp", "-", 77},
      {":tcp://h:1", false, "-", "-", 77},
      {"", false, "-", "-", 77},
      {"tcp://[::1]:9000", true, "tcp", "[", 0},    // bracketed IPv6 is not supported
  };
  for (const auto& c : cases) {
    std::string scheme = "-", host = "-";
    int port = 77;
    EXPECT_EQ(parseUrl(c.url, scheme, host, port), c.ok) << c.url;
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(ResolveHost, NumericNamesAndFailures) {
  EXPECT_EQ(resolveHost("127.0.0.1"), "127.0.0.1");
  const std::string local = resolveHost("localhost");
  EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
  EXPECT_EQ(resolveHost("no-such-host.invalid"), "");
  EXPECT_EQ(resolveHost(""), "");
}
