// front-sim: a simulated trading front on a TCP port, until SIGINT or SIGTERM.

#include "front-sim/CommandLine.h"
#include "front-sim/Simulator.h"

#include "common/Log.h"
#include "common/LoggingSetup.h"

#include <pthread.h>
#include <csignal>
#include <iostream>

namespace {

const char* const kLogger = "FrontSim";

// Blocks the stop signals in this thread and in every thread started after
// it, so that they wait for sigwait() instead of killing the process.
sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Veko::FrontSim;
  CommandLine commandLine;
  std::string error;
  if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), commandLine, error)) {
    std::cerr << "front-sim: " << error << "\n(front-sim --help lists the options)\n";
    return 2;
  }
  if (commandLine.help) {
    std::cout << usage();
    return 0;
  }

  const sigset_t signals = blockStopSignals();
  Veko::Base::Common::initLogging();
  Simulator simulator(commandLine.config);
  boost::system::error_code startError;
  if (!simulator.start(startError)) {
    LOG_ERROR(kLogger, "front-sim cannot listen on %s:%d: %s", commandLine.config.host.c_str(),
              commandLine.config.port, startError.message().c_str());
    Veko::Base::Common::shutdownLogging();
    return 1;
  }
  int signal = 0;
  sigwait(&signals, &signal);
  LOG_INFO(kLogger, "front-sim got signal %d, stopping", signal);
  simulator.stop();
  Veko::Base::Common::shutdownLogging();
  return 0;
}
