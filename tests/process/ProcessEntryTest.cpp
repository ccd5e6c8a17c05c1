// The gateway process as its users start it: a working directory, maybe a
// ./config.xml, no options. Exit codes and standard output are its contract.

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <string>

namespace {

using Veko::Test::ChildProcess;
using Veko::Test::ChildStream;
using Veko::Test::TempDir;

}  // namespace

TEST(ProcessEntry, UnusableConfigurationExitsWithMinusOneSilently) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file at all
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"text before the first element", "oops<configure/>"},
      {"unclosed element", "<configure><APP>"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.config != nullptr) dir.write("config.xml", c.config);
    ChildProcess gateway({GATEWAY_BIN_DIR "/rest-gateway"}, dir.path(), ChildStream::pipe());
    EXPECT_EQ(gateway.wait(), 255) << c.name;
    EXPECT_EQ(gateway.output(), "") << c.name;
  }
}
