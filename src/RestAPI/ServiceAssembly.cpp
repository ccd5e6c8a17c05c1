#include "RestAPI/ServiceAssembly.h"

#include "common/Log.h"

namespace Veko::Gateway {

int runService(const std::shared_ptr<Veko::Base::Common::XmlConfig>& config) {
  LOG_INFO("", "configuration loaded, listen address %s",
           config->getValue("/configure/APP/listenAddr", "").c_str());
  return 0;
}

}  // namespace Veko::Gateway
