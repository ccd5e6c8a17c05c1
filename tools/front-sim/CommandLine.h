#pragma once
// The options of the `front-sim` executable.

#include "front-sim/SimulatorConfig.h"

#include <string>
#include <vector>

namespace Veko::FrontSim {

struct CommandLine {
  SimulatorConfig config;
  bool help = false;
};

// Reads the arguments (without the program name) over the executable's
// defaults. False with `error` set on an unknown option or a bad value.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& commandLine, std::string& error);

// The text --help prints.
std::string usage();

}  // namespace Veko::FrontSim
