#pragma once
// How messages travel through log4cxx: byte for byte, each byte as the
// character of the same number (ISO-8859-1). An appender configured with
// <param name="Encoding" value="ISO-8859-1"/> writes the original bytes (the
// GBK texts of the gateway included); code that reads events back, such as
// a test's appender, recovers them with messageBytes().

#include <log4cxx/logstring.h>

#include <string>

namespace Veko::Base::Common {

// The bytes of a message handed to the logging facade.
std::string messageBytes(const log4cxx::LogString& message);

// The encoding appenders use to write those bytes unchanged.
inline constexpr const char* kLogEncoding = "ISO-8859-1";

}  // namespace Veko::Base::Common
