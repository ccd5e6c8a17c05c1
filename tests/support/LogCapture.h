#pragma once
// Collects every line one logger (and the loggers below it) writes while it
// is attached, from any thread, with its level, logger, message bytes and
// call site, so that tests and fuzz targets can check what was logged.
//
// Messages are kept as the bytes handed to the logging facade: the gateway
// and the trading client write GBK, so texts given to count() and friends in
// UTF-8 are converted to GBK before they are compared.
//
// No test framework here: the fuzz targets use it too.

#include "common/Log.h"
#include "common/LogBytes.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veko::Test {

struct LogLine {
  std::string logger;
  int level = 0;
  std::string message;  // the bytes handed to the facade
  std::string file;
  std::string className;
  std::string method;
  int line = 0;
};

class LogCapture {
 public:
  // Attaches to `logger` ("" for the root logger) until destroyed.
  explicit LogCapture(const std::string& logger = "")
      : m_logger(logger.empty() ? log4cxx::Logger::getRootLogger() : log4cxx::Logger::getLogger(logger)),
        m_appender(std::make_shared<Appender>()) {
    // The library makes its level objects on first use; make them here,
    // before threads of the code under test race to do it.
    log4cxx::Level::getDebug();
    log4cxx::Level::getInfo();
    log4cxx::Level::getWarn();
    log4cxx::Level::getError();
    log4cxx::Level::getFatal();
    m_logger->addAppender(m_appender);
  }
  ~LogCapture() { m_logger->removeAppender(m_appender); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const { return m_appender->lines(); }
  // The messages of every line, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> all;
    for (const LogLine& line : lines()) all.push_back(line.message);
    return all;
  }
  // Forgets what was collected so far.
  void clear() { m_appender->clear(); }

  // Lines of `level` whose message is exactly `utf8` / starts with it /
  // contains every one of `parts`.
  int count(const log4cxx::LevelPtr& level, const std::string& utf8) const {
    return countIf(level, [text = written(utf8)](const std::string& m) { return m == text; });
  }
  int countStartingWith(const log4cxx::LevelPtr& level, const std::string& utf8) const {
    return countIf(level, [text = written(utf8)](const std::string& m) { return m.rfind(text, 0) == 0; });
  }
  std::vector<std::string> matching(const log4cxx::LevelPtr& level, const std::vector<std::string>& parts) const {
    std::vector<std::string> found;
    for (const LogLine& line : lines()) {
      if (line.level == level->toInt() && containsAll(line.message, parts)) found.push_back(line.message);
    }
    return found;
  }
  // Waits, at most `limit`, until `count` lines of `level` contain all `parts`.
  bool waitFor(const log4cxx::LevelPtr& level, const std::vector<std::string>& parts, std::size_t count,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return m_appender->waitUntil(limit, [&](const std::vector<LogLine>& all) {
      std::size_t n = 0;
      for (const LogLine& line : all) n += line.level == level->toInt() && containsAll(line.message, parts);
      return n >= count;
    });
  }

  // Every line, for failure messages.
  std::string dump() const {
    std::string all;
    for (const LogLine& line : lines()) all += std::to_string(line.level) + " " + line.message + "\n";
    return all;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
      LogLine line;
      log4cxx::helpers::Transcoder::encode(event->getLoggerName(), line.logger);
      line.level = event->getLevel()->toInt();
      line.message = Veko::Base::Common::messageBytes(event->getMessage());
      const auto& location = event->getLocationInformation();
      line.file = location.getFileName();
      line.className = location.getClassName();
      line.method = location.getMethodName();
      line.line = location.getLineNumber();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(std::move(line));
      m_changed.notify_all();
    }
    void close() override {}
    bool requiresLayout() const override { return false; }

    std::vector<LogLine> lines() const {
      std::lock_guard<std::mutex> lock(m_mutex);
      return m_lines;
    }
    void clear() {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.clear();
    }
    template <class Done>
    bool waitUntil(std::chrono::milliseconds limit, Done done) {
      std::unique_lock<std::mutex> lock(m_mutex);
      return m_changed.wait_for(lock, limit, [&] { return done(m_lines); });
    }

   private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LogLine> m_lines;
  };

  static std::string written(const std::string& utf8) { return Veko::Base::Common::toGbk(utf8); }
  static bool containsAll(const std::string& message, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
      if (message.find(written(part)) == std::string::npos) return false;
    }
    return true;
  }
  template <class Match>
  int countIf(const log4cxx::LevelPtr& level, Match match) const {
    int n = 0;
    for (const LogLine& line : lines()) n += line.level == level->toInt() && match(line.message);
    return n;
  }

  log4cxx::LoggerPtr m_logger;
  std::shared_ptr<Appender> m_appender;
};

}  // namespace Veko::Test
