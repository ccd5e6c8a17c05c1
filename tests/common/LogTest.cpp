/*
 * Checks the logging layer: logFormat truncation, UTF-8 to GBK conversion, the call site that the
 * LOG_ macros record, that arguments are skipped below a logger's threshold, level inheritance,
 * and that an ISO-8859-1 file appender writes message bytes unchanged. The LogFacade fixture gives
 * each test an empty root logger at DEBUG plus a fresh capture that its lines() reads.
 */
#include "common/Log.h"
#include "common/LogBytes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <log4cxx/fileappender.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/logger.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class LogFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    root()->removeAllAppenders();
    m_capture = std::make_unique<Veko::Test::LogCapture>();
    root()->setLevel(log4cxx::Level::getDebug());
    // A null level makes the "Veko" logger inherit the root's level again after a test has set
    // one.
    veko()->setLevel(nullptr);
  }
  void TearDown() override { m_capture.reset(); }

  static log4cxx::LoggerPtr root() { return log4cxx::Logger::getRootLogger(); }
  static log4cxx::LoggerPtr veko() { return log4cxx::Logger::getLogger("Veko"); }
  std::vector<Veko::Test::LogLine> lines() const { return m_capture->lines(); }

  std::unique_ptr<Veko::Test::LogCapture> m_capture;
};

int formatted = 0;
// Counts how often the arguments are evaluated, which shows whether a disabled macro skipped them.
int countFormatting() { return ++formatted; }

}  // namespace

TEST(LogFormat, TruncatesAt8191Characters) {
  using Veko::Base::Common::logFormat;
  const std::string long10000(10000, 'x');
  // 10000 characters come back as 8191, while exactly 8191 pass intact.
  EXPECT_EQ(logFormat("%s", long10000.c_str()).size(), 8191u);
  EXPECT_EQ(logFormat("%s", std::string(8191, 'y').c_str()).size(), 8191u);
  EXPECT_EQ(logFormat("%s", ""), "");
  // 2.25 is exact in binary, so printf's tie rounding gives "2.2".
  EXPECT_EQ(logFormat("[%d|%s|%.1f]", -3, "a", 2.25), "[-3|a|2.2]");
}

TEST(Gbk, ConvertsUtf8AndDropsInvalidBytes) {
  using Veko::Base::Common::toGbk;
  EXPECT_EQ(toGbk("abc"), "abc");
  EXPECT_EQ(toGbk("\xE4\xB8\xAD"), "\xD6\xD0");  // U+4E2D
  // The literal is split because "\xFFb" would be read as one hex escape, swallowing the b; the
  // invalid byte is dropped from the output.
  EXPECT_EQ(toGbk("a\xFF" "b"), "ab");
  EXPECT_EQ(toGbk(""), "");
}

TEST_F(LogFacade, WritesLevelLoggerAndCallSite) {
  LOG_INFO("", "hello %d", 7);
  const int expectedLine = __LINE__ - 1;
  LOG_WARN("Veko", "%s", "transport");
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0].message, "hello 7");
  EXPECT_EQ(lines()[0].level, log4cxx::Level::INFO_INT);
  EXPECT_EQ(lines()[0].file, "tests/common/LogTest.cpp");
  EXPECT_EQ(lines()[0].line, expectedLine);
  // log4cxx derives class and method from the full signature it was given.
  EXPECT_EQ(lines()[0].className, "LogFacade_WritesLevelLoggerAndCallSite_Test");
  EXPECT_EQ(lines()[0].method, "TestBody");
  EXPECT_EQ(lines()[1].logger, "Veko");
  EXPECT_EQ(lines()[1].level, log4cxx::Level::WARN_INT);
}

TEST_F(LogFacade, DisabledLevelIsNeitherFormattedNorWritten) {
  veko()->setLevel(log4cxx::Level::getWarn());
  formatted = 0;
  // At WARN on "Veko", DEBUG and INFO skip both formatting and argument evaluation, so the counter
  // stays 0.
  LOG_DEBUG("Veko", "%d", countFormatting());
  LOG_INFO("Veko", "%d", countFormatting());
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(lines().empty());

  // The root logger is unaffected by the transport's threshold.
  LOG_DEBUG("", "%d", countFormatting());
  EXPECT_EQ(formatted, 1);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].logger, "root");
}

TEST_F(LogFacade, EmptyMessageIsStillWritten) {
  LOG_ERROR("", "%s", "");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].message, "");
}

TEST_F(LogFacade, NewLoggerFollowsRootDecision) {
  root()->setLevel(log4cxx::Level::getError());
  // Unseen names have no level of their own and inherit the root's ERROR, so WARN is off and ERROR
  // is on.
  EXPECT_FALSE(Veko::Base::Common::logIsWarnEnabled("never.seen.before"));
  EXPECT_TRUE(Veko::Base::Common::logIsErrorEnabled("never.seen.before.either"));
}

TEST_F(LogFacade, GbkFormsConvertTheMessage) {
  LOG_INFO_GBK("", "%s", "TradeAPI\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96");  // "TradeAPI" + U+521D U+59CB U+5316
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].message, "TradeAPI\xB3\xF5\xCA\xBC\xBB\xAF");
}

// What an appender with the ISO-8859-1 encoding writes: the message's bytes.
TEST(LogBytes, AppenderWritesTheBytesUnchanged) {
  char path[] = "/tmp/logbytes-XXXXXX";
  // mkstemp only reserves a unique path; the descriptor is closed because the appender opens the
  // file itself by name.
  const int fd = mkstemp(path);
  ::close(fd);
  auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%m%n"));
  auto appender = std::make_shared<log4cxx::FileAppender>(layout, LOG4CXX_STR("/tmp/unused"), false);
  appender->setFile(log4cxx::LogString(path));
  // ISO-8859-1 maps every byte to one code point and back, so the file holds the message's bytes.
  appender->setEncoding(LOG4CXX_STR("ISO-8859-1"));
  log4cxx::helpers::Pool pool;
  appender->activateOptions(pool);
  auto root = log4cxx::Logger::getRootLogger();
  root->removeAllAppenders();
  root->addAppender(appender);
  root->setLevel(log4cxx::Level::getInfo());
  LOG_INFO_GBK("", "%s", "\xE8\xBF\x9E\xE6\x8E\xA5OK");  // U+8FDE U+63A5 "OK"
  LOG_INFO("Veko", "bytes \x01\xFF as given");
  // Detaching and closing the appender flushes it before the file is read back.
  root->removeAllAppenders();
  appender->close();

  std::ifstream file(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path);
  EXPECT_EQ(written, "\xC1\xAC\xBD\xD3OK\nbytes \x01\xFF as given\n");
}
