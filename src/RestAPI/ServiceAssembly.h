#pragma once

#include "common/XmlConfig.h"

#include <memory>

namespace Veko::Gateway {

// Wires the running system together and blocks until it has stopped.
// Returns the process exit code.
int runService(const std::shared_ptr<Veko::Base::Common::XmlConfig>& config);

}  // namespace Veko::Gateway
