// Process entry of the gateway: no command-line options; everything comes
// from ./config.xml in the working directory.

#include "RestAPI/ServiceAssembly.h"
#include "common/LoggingSetup.h"
#include "common/OpenFileLimit.h"
#include "common/XmlConfig.h"

#include <memory>

int main() {
  using Veko::Base::Common::XmlConfig;

  // Before any descriptor is opened, and before the default cap of HTTP
  // connections is derived from the limit.
  Veko::Base::Common::raiseOpenFileLimit();
  Veko::Base::Common::initLogging();

  auto config = std::make_shared<XmlConfig>();
  if (config->load("./config.xml") != 0) {
    // Nothing on standard output: the exit code alone tells the caller.
    Veko::Base::Common::shutdownLogging();
    return -1;
  }

  const int exitCode = Veko::Gateway::runService(config);
  Veko::Base::Common::shutdownLogging();
  return exitCode;
}
