#pragma once

namespace Veko::Base::Common {

// Process-wide start and stop of log4cxx, counted: the first initLogging()
// configures, the shutdownLogging() that balances the last one shuts down.
//
// Layout: the gateway's settings live in ./config.xml under <configure>,
// while log4cxx wants a document whose root is its own <log4j:configuration>,
// so the two cannot share one file. log4cxx therefore reads ./log4cxx.xml
// (watched every 8000 ms) when that file exists. Before that, and whenever
// the file is missing or unusable, a built-in console layout on standard
// error stays in place, so logging always works.
void initLogging();
void shutdownLogging();

// True between the configuring initLogging() and the final shutdownLogging().
bool isLoggingConfigured();

// The file log4cxx reads, relative to the working directory.
inline constexpr const char* kLogConfigFile = "./log4cxx.xml";

}  // namespace Veko::Base::Common
