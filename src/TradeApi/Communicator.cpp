#include "TradeApi/Communicator.h"

#include "TradeApi/Dispatch.h"
#include "TradeApi/protocol/Message.h"
#include "common/Log.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace Veko {

using Base::Rpc::NetConnection;

std::string localIpOf(const std::string& endpoint) {
  return endpoint.substr(0, endpoint.find(':'));
}

Communicator::Communicator(boost::asio::io_context& networkService, const std::string& address, TradeSpi* spi,
                           boost::asio::io_context& callbackService,
                           std::function<void(const std::string&)> onLocalIp,
                           std::chrono::milliseconds reconnectDelay, int64_t queueHighWater)
    : TcpClient(networkService, address, reconnectDelay),
      m_spi(spi),
      m_callbackService(callbackService),
      m_onLocalIp(std::move(onLocalIp)),
      m_queueHighWater(queueHighWater) {}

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
  {
    // Nothing to resume on a connection that is gone; its messages still
    // queued keep their bytes in the count until they are dispatched.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (connection && m_pausedConnection.lock() == connection) m_pausedConnection.reset();
  }
  boost::asio::post(m_callbackService, [self = self()] { self->m_spi->onDisconnected(-2); });
  TcpClient::onDisconnected(error, connection);
}

void Communicator::onPackage(const char* message, int length,
                             const std::shared_ptr<NetConnection>& connection) {
  // The transport's memory is valid only during this call.
  auto body = std::make_shared<std::vector<char>>(message, message + length);
  bool pause = false;
  int64_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queuedBytes += length;
    m_peakQueuedBytes = std::max(m_peakQueuedBytes, m_queuedBytes);
    queued = m_queuedBytes;
    if (queued >= m_queueHighWater && connection) {
      pause = true;
      m_pausedConnection = connection;
    }
  }
  // Called from the connection's strand, so the pause holds before its next
  // frame; a resume the callback thread sends meanwhile is queued behind it.
  if (pause) {
    LOG_INFO("", "[TRADE-API] %lld bytes of messages wait for the callback thread; reading from %s paused",
             static_cast<long long>(queued), connection->remoteAddress().c_str());
    connection->pauseReading();
  }
  boost::asio::post(m_callbackService, [self = self(), body] {
    self->deliver(*body);
    self->dispatched(body->size());
  });
}

void Communicator::deliver(const std::vector<char>& body) {
  try {
    // A refused body has been logged by the cutter.
    const auto message = proto::Message::cut(body.data(), body.size());
    if (!message) return;
    try {
      notify(*m_spi, *message);
    } catch (const std::exception& e) {
      // An application callback must not end the callback thread.
      LOG_ERROR("", "[TRADE-API] callback for message 0x%x threw: %s", message->messageId(), e.what());
    }
  } catch (const std::exception& e) {
    // Out of memory for the item views of a huge message: drop it, keep the thread.
    LOG_ERROR("", "[TRADE-API] message of %d bytes dropped: %s", static_cast<int>(body.size()), e.what());
  }
}

void Communicator::dispatched(std::size_t bytes) {
  std::shared_ptr<NetConnection> resume;
  int64_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queuedBytes -= static_cast<int64_t>(bytes);
    queued = m_queuedBytes;
    if (queued <= m_queueHighWater / 2) {
      resume = m_pausedConnection.lock();
      m_pausedConnection.reset();
    }
  }
  if (resume) {
    LOG_INFO("", "[TRADE-API] %lld bytes of messages wait for the callback thread; reading from %s resumed",
             static_cast<long long>(queued), resume->remoteAddress().c_str());
    resume->resumeReading();
  }
}

std::shared_ptr<NetConnection> Communicator::current() const {
  std::lock_guard<std::mutex> lock(m_currentMutex);
  return m_current;
}

int64_t Communicator::queuedBytes() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queuedBytes;
}

int64_t Communicator::peakQueuedBytes() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_peakQueuedBytes;
}

}  // namespace Veko
