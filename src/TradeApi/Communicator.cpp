#include "TradeApi/Communicator.h"

#include "TradeApi/Dispatch.h"
#include "TradeApi/protocol/Message.h"
#include "common/Log.h"

#include <boost/asio/post.hpp>

namespace Veko {

using Base::Rpc::NetConnection;

std::string localIpOf(const std::string& endpoint) { return endpoint.substr(0, endpoint.find(':')); }

Communicator::Communicator(boost::asio::io_context& networkService, const std::string& address, TradeSpi* spi,
                           boost::asio::io_context& callbackService,
                           std::function<void(const std::string&)> onLocalIp,
                           std::chrono::milliseconds reconnectDelay)
    : TcpClient(networkService, address, reconnectDelay),
      m_spi(spi),
      m_callbackService(callbackService),
      m_onLocalIp(std::move(onLocalIp)) {}

std::shared_ptr<Communicator> Communicator::self() {
  return std::static_pointer_cast<Communicator>(shared_from_this());
}

void Communicator::onConnected(const std::shared_ptr<NetConnection>& connection) {
  connection->setTimeoutInterval(kTimeoutSeconds);
  connection->setHeartbeatInterval(kHeartbeatSeconds);
  if (m_onLocalIp) m_onLocalIp(localIpOf(connection->localAddress()));
  {
    std::lock_guard<std::mutex> lock(m_currentMutex);
    m_current = connection;
  }
  boost::asio::post(m_callbackService, [self = self()] { self->m_spi->onConnected(); });
}

void Communicator::onDisconnected(const boost::system::error_code& error,
                                  const std::shared_ptr<NetConnection>& connection) {
  {
    std::lock_guard<std::mutex> lock(m_currentMutex);
    m_current.reset();
  }
  boost::asio::post(m_callbackService, [self = self()] { self->m_spi->onDisconnected(-2); });
  TcpClient::onDisconnected(error, connection);
}

void Communicator::onPackage(const char* message, int length, const std::shared_ptr<NetConnection>&) {
  // The transport's memory is valid only during this call.
  auto body = std::make_shared<std::vector<char>>(message, message + length);
  boost::asio::post(m_callbackService, [self = self(), body] { self->deliver(body); });
}

void Communicator::deliver(const std::shared_ptr<std::vector<char>>& body) {
  const auto message = proto::Message::cut(body->data(), body->size());
  if (!message) {
    LOG_WARN("", "[TRADE-API] message of %d bytes is shorter than its header, dropped",
             static_cast<int>(body->size()));
    return;
  }
  try {
    notify(*m_spi, *message);
  } catch (const std::exception& e) {
    // An application callback must not end the callback thread.
    LOG_ERROR("", "[TRADE-API] callback for message 0x%x threw: %s", message->messageId(), e.what());
  }
}

std::shared_ptr<NetConnection> Communicator::current() const {
  std::lock_guard<std::mutex> lock(m_currentMutex);
  return m_current;
}

}  // namespace Veko
