#include "common/LoggingSetup.h"

#include <gtest/gtest.h>

#include <log4cxx/logger.h>

using namespace Veko::Base::Common;

// The configuration is counted: only the shutdown that balances the first
// start shuts log4cxx down, and extra shutdowns do nothing.
TEST(LoggingSetup, CountedStartAndStop) {
  EXPECT_FALSE(isLoggingConfigured());
  initLogging();
  EXPECT_TRUE(isLoggingConfigured());
  // Without ./log4cxx.xml a console layout is in place.
  EXPECT_FALSE(log4cxx::Logger::getRootLogger()->getAllAppenders().empty());
  initLogging();
  shutdownLogging();
  EXPECT_TRUE(isLoggingConfigured());
  shutdownLogging();
  EXPECT_FALSE(isLoggingConfigured());
  shutdownLogging();
  EXPECT_FALSE(isLoggingConfigured());
}
