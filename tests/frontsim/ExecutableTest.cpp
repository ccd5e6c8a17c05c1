// The front-sim program as an operator runs it: options, readiness line,
// clean stop on the stop signals.

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

#include <signal.h>

#include <string>
#include <vector>

namespace {

using Veko::Test::ChildProcess;
using Veko::Test::ChildStream;

// front-sim with its standard output and error on pipes.
class Program : public ChildProcess {
 public:
  explicit Program(std::vector<std::string> args)
      : ChildProcess(withProgram(std::move(args)), ".", ChildStream::pipe(), ChildStream::pipe()) {}

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    args.insert(args.begin(), FRONT_SIM_PATH);
    return args;
  }
};

TEST(FrontSimExecutableTest, StopsWithExitCodeZeroOnEitherStopSignal) {
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    // Market activity's timer does not hold the stop up.
    Program program({"--listen", "tcp://127.0.0.1:0", "--price", "US:TSLA=250", "--activity", "1000"});
    ASSERT_TRUE(program.waitForError("listening on tcp://127.0.0.1:"));
    program.signal(number);
    EXPECT_EQ(program.wait(), 0);
  }
}

TEST(FrontSimExecutableTest, AnswersHelpAndRefusesBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--listen"},   {{"--help"}, 0, "--activity RATE"},
      {{"--activity", "-5"}, 2, ""}, {{"--method", "9"}, 2, ""},
      {{"--what"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Program program(c.args);
    EXPECT_EQ(program.wait(), c.exitCode);
    EXPECT_NE(program.output().find(c.output), std::string::npos);
  }
}

}  // namespace
