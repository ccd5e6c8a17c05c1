#include "RestAPI/RestService.h"

#include "RestAPI/ApiErrors.h"
#include "TradeApi/TradeApiImpl.h"
#include "common/Log.h"
#include "common/Url.h"

#include <boost/asio/post.hpp>

namespace Veko::Gateway {

RestService::RestService(std::shared_ptr<Veko::Base::Rpc::RpcEngine> engine)
    : m_Engine(std::move(engine)),
      m_Strand(std::make_shared<boost::asio::strand<boost::asio::io_context::executor_type>>(
          m_Engine->workerService().get_executor())),
      m_TradeApi(new Veko::TradeApiImpl) {
  m_Settings.workers = 5;
}

RestService::~RestService() {
  releaseTradeApi();
}

bool RestService::init(std::shared_ptr<Veko::Base::Common::XmlConfig> config) {
  m_Config = std::move(config);

  // Listening elsewhere than configured (every interface, a random port)
  // while the ready line names the configured text would mislead whoever
  // reads it, and could offer trading to the network; refused instead.
  const std::string listenAddr = m_Config->getValue("/configure/APP/listenAddr", "");
  if (!Veko::Base::Common::parseListenAddress(listenAddr, m_Settings.bindAddress, m_Settings.port)) {
    LOG_ERROR_GBK("", "/configure/APP/listenAddr [%s] is not a listen address (scheme://host:port)",
                  listenAddr.c_str());
    releaseTradeApi();
    return false;
  }
  m_Service = HttpServer::create(m_Settings);
  publishRoutes();
  m_Service->setSignalHandler([weak = weak_from_this()](int) {
    if (const auto self = weak.lock()) self->requestStop();
  });

  return initTrading();
}

bool RestService::start() {
  // The listener first: a gateway that cannot serve must not trade.
  if (!m_Service || !m_Service->open()) {
    releaseTradeApi();
    return false;
  }
  int started = withTradeApi([](Veko::TradeApi& api) { return api.start(); });
  if (started != 0) {
    LOG_ERROR_GBK("", "TradeAPI启动失败");
    releaseTradeApi();
  }
  m_Service->run();
  releaseTradeApi();
  return true;
}

void RestService::requestStop() {
  postToStrand(&RestService::stopService);
}

void RestService::setReconnectDelay(std::chrono::milliseconds delay) {
  std::shared_lock<std::shared_mutex> lock(m_TradeApiMutex);
  // The constructor made the client; nothing else ever replaces it.
  if (m_TradeApi != nullptr) static_cast<Veko::TradeApiImpl*>(m_TradeApi)->setReconnectDelay(delay);
}

std::uint16_t RestService::listenPort() const {
  return m_Service ? m_Service->port() : 0;
}

void RestService::publishRoutes() {
  struct Route {
    const char* path;
    Endpoint endpoint;
  };
  static const Route kRoutes[] = {
      {"/order/insert", &RestService::orderInsert},   {"/order/modify", &RestService::orderModify},
      {"/order/cancel", &RestService::orderCancel},   {"/query/order", &RestService::queryOrder},
      {"/query/trade", &RestService::queryTrade},     {"/query/position", &RestService::queryPosition},
      {"/query/account", &RestService::queryAccount},
  };
  // Handlers run only while the server runs, which is inside start().
  for (const Route& route : kRoutes) {
    m_Service->addRoute(route.path, [this, endpoint = route.endpoint](
                                        const ExchangePtr& exchange, const std::string& body,
                                        bool keepAlive) { (this->*endpoint)(exchange, body, keepAlive); });
  }
}

bool RestService::beginRequest(const ExchangePtr& exchange, const std::string& body, bool keepAlive,
                               BadJsonAnswer badJson, JsonDoc& request, JsonDoc& answer) const {
  if (!request.parse(body)) {
    answer.putInt("error_id", kInvalidJson.id);
    answer.putString("error_msg", kInvalidJson.message);
    if (badJson == BadJsonAnswer::Close) {
      exchange->replyAndClose(answer.toString());
    } else {
      writeAnswer(exchange, answer, keepAlive);
    }
    return false;
  }
  answer.putInt("error_id", kNotReady.id);
  answer.putString("error_msg", kNotReady.message);
  if (m_Status.load() != 1) {
    writeAnswer(exchange, answer, keepAlive);
    return false;
  }
  return true;
}

void RestService::writeAnswer(const ExchangePtr& exchange, const JsonDoc& answer, bool keepAlive) {
  exchange->reply(answer.toString(), keepAlive);
}

void RestService::writeError(const ExchangePtr& exchange, const ApiError& error, bool keepAlive) {
  JsonDoc answer;
  answer.putInt("error_id", error.id);
  answer.putString("error_msg", error.message);
  writeAnswer(exchange, answer, keepAlive);
}

void RestService::postToStrand(void (RestService::*step)()) {
  boost::asio::post(*m_Strand, [weak = weak_from_this(), step] {
    if (const auto self = weak.lock()) (self.get()->*step)();
  });
}

void RestService::stopService() {
  releaseTradeApi();
  if (m_Service) m_Service->stop();
}

int RestService::withTradeApi(const std::function<int(Veko::TradeApi&)>& call) {
  std::shared_lock<std::shared_mutex> lock(m_TradeApiMutex);
  if (m_TradeApi == nullptr) return -3;
  return call(*m_TradeApi);
}

void RestService::releaseTradeApi() {
  Veko::TradeApi* api = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(m_TradeApiMutex);
    std::swap(api, m_TradeApi);
    m_Status = 0;
  }
  // Not under the lock: release() waits for the callback thread, whose
  // callbacks may be waiting for the lock to send the next query; they find
  // the client gone instead.
  if (api != nullptr) api->release();
}

int RestService::nextRequestId() {
  std::lock_guard<std::mutex> lock(m_DataMutex);
  m_RequestID = followingRequestId(m_RequestID);
  return m_RequestID;
}

}  // namespace Veko::Gateway
