#include "common/Log.h"
#include "common/LogBytes.h"

#include <boost/locale/encoding.hpp>
#include <cstdarg>
#include <cstdio>
#include <log4cxx/logger.h>
#include <log4cxx/spi/location/locationinfo.h>

namespace Veko::Base::Common {
namespace {

constexpr std::size_t kFormatBuffer = 8192;

log4cxx::LoggerPtr loggerNamed(const std::string& name) {
  return name.empty() ? log4cxx::Logger::getRootLogger() : log4cxx::Logger::getLogger(name);
}

bool isEnabled(const std::string& name, const log4cxx::LevelPtr& level) {
  return loggerNamed(name)->isEnabledFor(level);
}

// log4cxx would decode a narrow message with the process locale and turn
// every GBK byte into '?'. Each byte travels instead as the character of the
// same number; appenders with the ISO-8859-1 encoding write it back as that
// byte, so the log holds the message exactly as it was handed over.
log4cxx::LogString asLatin1(const std::string& bytes) {
  log4cxx::LogString text;
  text.reserve(bytes.size());
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      text.push_back(static_cast<log4cxx::logchar>(c));
    } else {
      text.push_back(static_cast<log4cxx::logchar>(0xC0 | (c >> 6)));
      text.push_back(static_cast<log4cxx::logchar>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

void write(const log4cxx::LevelPtr& level, const std::string& name, const char* file,
           const char* function, int line, const std::string& message) {
  // The location keeps pointers to the texts; both are string literals of
  // the call site, so they outlive the call.
  const log4cxx::spi::LocationInfo location(file, log4cxx::spi::LocationInfo::calcShortFileName(file),
                                            function, line);
  loggerNamed(name)->forcedLogLS(level, asLatin1(message), location);
}

}  // namespace

std::string messageBytes(const log4cxx::LogString& message) {
  std::string bytes;
  bytes.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c >= 0xC0 && c < 0xC4 && i + 1 < message.size()) {
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(message[++i]) & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(c));
    }
  }
  return bytes;
}

std::string logFormat(const char* format, ...) {
  char buffer[kFormatBuffer];
  buffer[0] = '\0';
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return std::string(buffer);
}

bool logIsDebugEnabled(const std::string& logger) { return isEnabled(logger, log4cxx::Level::getDebug()); }
bool logIsInfoEnabled(const std::string& logger) { return isEnabled(logger, log4cxx::Level::getInfo()); }
bool logIsWarnEnabled(const std::string& logger) { return isEnabled(logger, log4cxx::Level::getWarn()); }
bool logIsErrorEnabled(const std::string& logger) { return isEnabled(logger, log4cxx::Level::getError()); }
bool logIsFatalEnabled(const std::string& logger) { return isEnabled(logger, log4cxx::Level::getFatal()); }

void logDebug(const std::string& logger, const char* file, const char* function, int line,
              const std::string& message) {
  write(log4cxx::Level::getDebug(), logger, file, function, line, message);
}
void logInfo(const std::string& logger, const char* file, const char* function, int line,
             const std::string& message) {
  write(log4cxx::Level::getInfo(), logger, file, function, line, message);
}
void logWarn(const std::string& logger, const char* file, const char* function, int line,
             const std::string& message) {
  write(log4cxx::Level::getWarn(), logger, file, function, line, message);
}
void logError(const std::string& logger, const char* file, const char* function, int line,
              const std::string& message) {
  write(log4cxx::Level::getError(), logger, file, function, line, message);
}
void logFatal(const std::string& logger, const char* file, const char* function, int line,
              const std::string& message) {
  write(log4cxx::Level::getFatal(), logger, file, function, line, message);
}

std::string toGbk(const std::string& utf8) {
  try {
    return boost::locale::conv::from_utf(utf8, "GBK", boost::locale::conv::skip);
  } catch (const std::exception&) {
    // No converter for GBK on this host: better an unconverted line than none.
    return utf8;
  }
}

}  // namespace Veko::Base::Common
