#include "RestAPI/ServiceAssembly.h"

#include "RestAPI/RestService.h"
#include "TradeApi/TradeApiFactory.h"
#include "transport/RpcEngine.h"

#include <cstdio>

namespace Veko::Gateway {

int runService(const std::shared_ptr<Veko::Base::Common::XmlConfig>& config) {
  auto engine = std::make_shared<Veko::Base::Rpc::RpcEngine>();
  engine->start();

  const GatewaySettings settings;
  auto service = std::make_shared<RestService>(engine->workerService().get_executor(),
                                               Veko::createTradeApi(settings.reconnectDelay), settings);
  if (!service->init(config)) {
    std::fputs("service init failed!\n\n", stdout);
    std::fflush(stdout);
    // The engine is stopped here too, so that its threads end before the
    // process does rather than at some point during its teardown.
    service.reset();
    engine->stop();
    engine->join();
    return 0;
  }

  // A gateway that could not listen did not run: a supervisor must not read
  // its end as a clean stop.
  const int exitCode = service->start() ? 0 : 1;
  engine->stop();
  engine->join();
  return exitCode;
}

}  // namespace Veko::Gateway
