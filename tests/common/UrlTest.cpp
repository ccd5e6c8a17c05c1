/*
 * Tests three address helpers. parseUrl is lenient: it accepts a port with trailing junk or no
 * port at all, and fills its out-arguments as far as it got. parseListenAddress is strict and
 * changes nothing unless the whole host and port are valid. resolveHost turns a name into an
 * address text.
 */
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

// A numeric address comes back as it is, and localhost may resolve to either family. The reserved
// .invalid domain and an empty name both give an empty string.
TEST(ResolveHost, NumericNamesAndFailures) {
  EXPECT_EQ(resolveHost("127.0.0.1"), "127.0.0.1");
  const std::string local = resolveHost("localhost");
  EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
  EXPECT_EQ(resolveHost("no-such-host.invalid"), "");
  EXPECT_EQ(resolveHost(""), "");
}

// The port must be a whole number that fits 16 bits. 0 is accepted, and 65536 is refused rather
// than wrapped.
TEST(ParseListenAddress, AcceptsOnlyAWholeHostAndPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"tcp://127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"tcp://127.0.0.1:0", true, "127.0.0.1", 0},  // the system picks the port
      {"http://localhost:65535/", true, "localhost", 65535},
      {"tcp://0.0.0.0:80?x=1", true, "0.0.0.0", 80},
      {"127.0.0.1:8080", false, "-", 77},  // no scheme and slashes
      {"tcp://:8080", false, "-", 77},     // empty host
      {"", false, "-", 77},                // missing key
      {"tcp://127.0.0.1", false, "-", 77},
      {"tcp://127.0.0.1:", false, "-", 77},
      {"tcp://127.0.0.1:abc", false, "-", 77},
      {"tcp://127.0.0.1: 80", false, "-", 77},
      {"tcp://127.0.0.1:8080x", false, "-", 77},
      {"tcp://127.0.0.1:65536", false, "-", 77},  // would wrap to 0 in 16 bits
      {"tcp://127.0.0.1:-1", false, "-", 77},
      {"tcp://[::1]:9000", false, "-", 77},
  };
  for (const Case& c : cases) {
    std::string host = "-";
    // host and port start as "-" and 77, so a refusal can be seen to have left them untouched.
    std::uint16_t port = 77;
    EXPECT_EQ(Veko::Base::Common::parseListenAddress(c.url, host, port), c.ok) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}
