#pragma once
// Thin logging facade over log4cxx.
//
// Every statement goes through the LOG_* call-site forms below: they test the
// level first and format only when the level is enabled, then hand the
// message to the writer of the same level with the call site's file,
// function signature and line. The writers do not test the level again, so a
// test and a writer are always used as a pair.
//
// Logger names: "" is the root logger (gateway and trading client), "Veko"
// the transport.

#include <string>

namespace Veko::Base::Common {

// printf-style formatting into at most 8191 characters; longer output is cut.
std::string logFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool logIsDebugEnabled(const std::string& logger);
bool logIsInfoEnabled(const std::string& logger);
bool logIsWarnEnabled(const std::string& logger);
bool logIsErrorEnabled(const std::string& logger);
bool logIsFatalEnabled(const std::string& logger);

void logDebug(const std::string& logger, const char* file, const char* function, int line,
              const std::string& message);
void logInfo(const std::string& logger, const char* file, const char* function, int line,
             const std::string& message);
void logWarn(const std::string& logger, const char* file, const char* function, int line,
             const std::string& message);
void logError(const std::string& logger, const char* file, const char* function, int line,
              const std::string& message);
void logFatal(const std::string& logger, const char* file, const char* function, int line,
              const std::string& message);

// UTF-8 text converted to GBK; byte sequences that are not valid UTF-8 are
// dropped. The gateway and the trading client write their messages in UTF-8
// and hand GBK to the facade.
std::string toGbk(const std::string& utf8);

}  // namespace Veko::Base::Common

#define VEKO_LOG_AT_(Level, convert, logger, ...)                                                \
  do {                                                                                           \
    const std::string vekoLogName_(logger);                                                      \
    if (::Veko::Base::Common::logIs##Level##Enabled(vekoLogName_)) {                             \
      ::Veko::Base::Common::log##Level(vekoLogName_, __FILE__, __PRETTY_FUNCTION__, __LINE__,    \
                                       convert(::Veko::Base::Common::logFormat(__VA_ARGS__)));   \
    }                                                                                            \
  } while (0)

#define VEKO_LOG_AS_IS_(text) (text)

#define LOG_DEBUG(logger, ...) VEKO_LOG_AT_(Debug, VEKO_LOG_AS_IS_, logger, __VA_ARGS__)
#define LOG_INFO(logger, ...) VEKO_LOG_AT_(Info, VEKO_LOG_AS_IS_, logger, __VA_ARGS__)
#define LOG_WARN(logger, ...) VEKO_LOG_AT_(Warn, VEKO_LOG_AS_IS_, logger, __VA_ARGS__)
#define LOG_ERROR(logger, ...) VEKO_LOG_AT_(Error, VEKO_LOG_AS_IS_, logger, __VA_ARGS__)
#define LOG_FATAL(logger, ...) VEKO_LOG_AT_(Fatal, VEKO_LOG_AS_IS_, logger, __VA_ARGS__)

// The same, for UTF-8 messages that are written as GBK (gateway, trading client).
#define LOG_DEBUG_GBK(logger, ...) VEKO_LOG_AT_(Debug, ::Veko::Base::Common::toGbk, logger, __VA_ARGS__)
#define LOG_INFO_GBK(logger, ...) VEKO_LOG_AT_(Info, ::Veko::Base::Common::toGbk, logger, __VA_ARGS__)
#define LOG_WARN_GBK(logger, ...) VEKO_LOG_AT_(Warn, ::Veko::Base::Common::toGbk, logger, __VA_ARGS__)
#define LOG_ERROR_GBK(logger, ...) VEKO_LOG_AT_(Error, ::Veko::Base::Common::toGbk, logger, __VA_ARGS__)
#define LOG_FATAL_GBK(logger, ...) VEKO_LOG_AT_(Fatal, ::Veko::Base::Common::toGbk, logger, __VA_ARGS__)
