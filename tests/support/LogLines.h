#pragma once
// Collects the lines one logger writes while the test runs, from any thread,
// so that a test can check that a line was written and what it says.

#include "common/LogBytes.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class LogLines : public log4cxx::AppenderSkeleton {
 public:
  struct Line {
    int level;
    std::string message;  // the bytes handed to the logging facade
  };

  // Attaches a collector to `logger` ("" for the root logger) until detach().
  static std::shared_ptr<LogLines> attach(const std::string& logger) {
    // The library makes its level objects on first use; make them here,
    // before threads of the code under test race to do it.
    log4cxx::Level::getDebug();
    log4cxx::Level::getInfo();
    log4cxx::Level::getWarn();
    log4cxx::Level::getError();
    auto lines = std::make_shared<LogLines>();
    lines->m_logger = logger.empty() ? log4cxx::Logger::getRootLogger() : log4cxx::Logger::getLogger(logger);
    lines->m_logger->addAppender(lines);
    lines->m_self = lines;
    return lines;
  }
  void detach() { m_logger->removeAppender(m_self.lock()); }

  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    const std::string message = Veko::Base::Common::messageBytes(event->getMessage());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({event->getLevel()->toInt(), message});
    m_changed.notify_all();
  }
  void close() override {}
  bool requiresLayout() const override { return false; }

  // The messages of this level that contain every one of `parts`.
  std::vector<std::string> matching(int level, const std::vector<std::string>& parts) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return matchingLocked(level, parts);
  }

  // Waits (bounded) until `count` such messages were written.
  bool waitFor(int level, const std::vector<std::string>& parts, std::size_t count,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return matchingLocked(level, parts).size() >= count; });
  }

 private:
  std::vector<std::string> matchingLocked(int level, const std::vector<std::string>& parts) const {
    std::vector<std::string> found;
    for (const Line& line : m_lines) {
      bool all = line.level == level;
      for (const std::string& part : parts) all = all && line.message.find(part) != std::string::npos;
      if (all) found.push_back(line.message);
    }
    return found;
  }

  log4cxx::LoggerPtr m_logger;
  std::weak_ptr<LogLines> m_self;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Line> m_lines;
};

}  // namespace testing_support
