#include "common/LoggingSetup.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/xml/domconfigurator.h>
#include <mutex>

namespace Veko::Base::Common {
namespace {

std::mutex logMutex;
int logUsers = 0;
bool logConfigured = false;

constexpr long kWatchDelayMs = 8000;

// Time, level, logger, message, then file:line and the calling function.
#define VEKO_DEFAULT_LOG_PATTERN "%d{yyyy-MM-dd HH:mm:ss.SSS} %-5p [%c] %m  (%F:%L %M)%n"

void installDefaultConsole() {
  auto root = log4cxx::Logger::getRootLogger();
  if (!root->getAllAppenders().empty()) return;
  auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR(VEKO_DEFAULT_LOG_PATTERN));
  // A file appender on the standard error stream rather than log4cxx's
  // console appender, which ignores the encoding and would print every
  // non-ASCII byte as '?'.
  auto appender = std::make_shared<log4cxx::FileAppender>(layout, LOG4CXX_STR("/dev/stderr"), true);
  appender->setEncoding(LOG4CXX_STR("ISO-8859-1"));
  appender->setImmediateFlush(true);
  log4cxx::helpers::Pool pool;
  appender->activateOptions(pool);
  root->addAppender(appender);
  root->setLevel(log4cxx::Level::getInfo());
}

bool fileExists(const char* path) { return std::ifstream(path).good(); }

}  // namespace

void initLogging() {
  std::lock_guard<std::mutex> lock(logMutex);
  const int oldUsers = logUsers++;
  if (oldUsers != 0 || logConfigured) return;
  logConfigured = true;
  try {
    if (fileExists(kLogConfigFile)) {
      log4cxx::xml::DOMConfigurator::configureAndWatch(std::string(kLogConfigFile), kWatchDelayMs);
    }
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
  }
  // A missing or unusable file leaves the root logger without appenders.
  installDefaultConsole();
}

void shutdownLogging() {
  std::lock_guard<std::mutex> lock(logMutex);
  if (logUsers <= 0) return;
  if (logUsers-- != 1 || !logConfigured) return;
  logConfigured = false;
  log4cxx::LogManager::shutdown();
}

bool isLoggingConfigured() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logConfigured;
}

}  // namespace Veko::Base::Common
