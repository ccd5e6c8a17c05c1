// The simulator and the trading client log through log4cxx; configure it once
// per test program so that their lines reach standard error.

#include "common/LoggingSetup.h"

#include <gtest/gtest.h>

namespace {

class LoggingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Veko::Base::Common::initLogging(); }
  void TearDown() override { Veko::Base::Common::shutdownLogging(); }
};

[[maybe_unused]] ::testing::Environment* const kLogging =
    ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

}  // namespace
