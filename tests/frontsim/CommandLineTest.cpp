/*
 * Table-driven tests of parseCommandLine. In the first test each case parses its arguments into a
 * fresh CommandLine and must succeed, and its check lambda looks only at the fields that option
 * should change, starting with the defaults for an empty list. In the second test every argument
 * list must make the parse return false and leave a non-empty error message.
 */
#include "front-sim/CommandLine.h"

#include "TradeApi/protocol/Enums.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Veko::FrontSim;
using Args = std::vector<std::string>;

TEST(FrontSimCommandLineTest, OptionsChangeOnlyWhatTheyName) {
  struct Case {
    Args args;
    std::function<void(const CommandLine&)> check;
  };
  // Keys built the same way as the price map's keys, from an exchange code and a symbol.
  const Instrument tsla{Veko::code(Veko::Exchange::kUS), "TSLA"};
  const Instrument tencent{Veko::code(Veko::Exchange::kHKEX), "00700"};
  const Case cases[] = {
      {{},
       [&](const CommandLine& c) {
         EXPECT_EQ(c.config.host, "127.0.0.1");
         EXPECT_EQ(c.config.port, 9100);
         ASSERT_EQ(c.config.users.size(), 1u);
         EXPECT_EQ(c.config.users[0].user, "demo");
         EXPECT_EQ(c.config.users[0].password, "demo");
         EXPECT_EQ(c.config.users[0].account, "DEMO001");
         EXPECT_EQ(c.config.compressionMethod, 4);
         EXPECT_EQ(c.config.prices.at(tencent), 350.2);
         EXPECT_EQ(c.config.activityRate, 0);
         EXPECT_FALSE(c.help);
       }},
      {{"--listen", "tcp://localhost:9200"},
       [](const CommandLine& c) {
         EXPECT_EQ(c.config.host, "127.0.0.1");
         EXPECT_EQ(c.config.port, 9200);
       }},
      {{"--user", "a:b:c", "--user=d:e:f:g"},
       [](const CommandLine& c) {
         ASSERT_EQ(c.config.users.size(), 2u);
         EXPECT_EQ(c.config.users[0].account, "c");
         EXPECT_EQ(c.config.users[1].user, "d");
         EXPECT_EQ(c.config.users[1].password, "e:f");
         EXPECT_EQ(c.config.users[1].account, "g");
       }},
      {{"--method=0"}, [](const CommandLine& c) { EXPECT_EQ(c.config.compressionMethod, 0); }},
      {{"--price", "US:TSLA=250.5", "--price", "HKEX:00700=1"},
       [&](const CommandLine& c) {
         EXPECT_EQ(c.config.prices.at(tsla), 250.5);
         EXPECT_EQ(c.config.prices.at(tencent), 1);
       }},
      {{"--seed", "4294967295"}, [](const CommandLine& c) { EXPECT_EQ(c.config.seed, 4294967295u); }},
      {{"--activity", "2.5"}, [](const CommandLine& c) { EXPECT_EQ(c.config.activityRate, 2.5); }},
      {{"--activity=3400"}, [](const CommandLine& c) { EXPECT_EQ(c.config.activityRate, 3400); }},
      {{"--help"}, [](const CommandLine& c) { EXPECT_TRUE(c.help); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine commandLine;
    std::string error;
    // ASSERT stops this case before check runs on a half-filled CommandLine, and the streamed
    // error explains why the parse failed.
    ASSERT_TRUE(parseCommandLine(c.args, commandLine, error)) << error;
    c.check(commandLine);
  }
}

TEST(FrontSimCommandLineTest, BadOptionsAreRefusedWithAReason) {
  // Refused inputs include: an unknown option, a missing value, a non-tcp scheme, a port above
  // 65535, an empty user or account, an out-of-range or trailing-garbage method, an unknown
  // exchange, a negative or NaN price, a missing code or colon, a negative seed, and an activity
  // rate that is negative, non-numeric, NaN, too large or empty.
  const Args cases[] = {
      {"--bogus"},
      {"--listen"},
      {"--listen", "http://127.0.0.1:80"},
      {"--listen", "tcp://127.0.0.1:70000"},
      {"--user", "nouser"},
      {"--user", ":pw:ACC"},
      {"--user", "u:pw:"},
      {"--method", "7"},
      {"--method", "4x"},
      {"--price", "XX:AAA=1"},
      {"--price", "HKEX:00700=-1"},
      {"--price", "HKEX:00700=nan"},
      {"--price", "HKEX:=1"},
      {"--price", "HKEX00700=1"},
      {"--seed", "-1"},
      {"--activity", "-1"},
      {"--activity", "fast"},
      {"--activity", "nan"},
      {"--activity", "2000000"},
      {"--activity", ""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandLine commandLine;
    std::string error;
    EXPECT_FALSE(parseCommandLine(args, commandLine, error));
    // A refusal with an empty reason also fails the test.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
