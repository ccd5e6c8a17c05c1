#pragma once
// The trading client's transport endpoint: a reconnecting TCP client that
// turns connection events and received messages into TradeSpi callbacks.
//
// Threads: onConnected, onDisconnected and onPackage run on the network
// thread. Everything that reaches the application (cutting, dispatch, log
// lines, callbacks) runs on the callback thread through posted tasks, in
// event order. Each task holds a shared reference to this object, so the
// communicator outlives every task it posted.
//
// Flow control: the bytes of messages posted and not yet dispatched are
// counted. A message that brings the count to the high-water mark pauses
// reading from its connection, so a front that sends faster than the
// application consumes is held back by TCP instead of by our memory; the
// callback thread resumes reading once it has worked the count down to half
// the mark. The count therefore stays below the mark plus one message (plus
// one message of the next connection when a paused connection is lost: a new
// connection starts reading and is paused by its first message while the
// count is still high). A lost connection does not touch the count: the
// messages it had delivered are still dispatched, before its onDisconnected.

#include "TradeApi/TradeSpi.h"
#include "transport/TcpClient.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veko {

class Communicator : public Base::Rpc::TcpClient {
 public:
  static constexpr int kHeartbeatSeconds = 10;
  static constexpr int kTimeoutSeconds = 300;
  static constexpr int64_t kDefaultQueueHighWater = 64 * 1024 * 1024;

  // `onLocalIp` receives the local address of every new connection (network
  // thread); the owner keeps it for the identity it sends.
  Communicator(boost::asio::io_context& networkService, const std::string& address, TradeSpi* spi,
               boost::asio::io_context& callbackService, std::function<void(const std::string&)> onLocalIp,
               std::chrono::milliseconds reconnectDelay = kDefaultReconnectDelay,
               int64_t queueHighWater = kDefaultQueueHighWater);

  void onConnected(const std::shared_ptr<Base::Rpc::NetConnection>& connection) override;
  void onDisconnected(const boost::system::error_code& error,
                      const std::shared_ptr<Base::Rpc::NetConnection>& connection) override;
  void onPackage(const char* message, int length,
                 const std::shared_ptr<Base::Rpc::NetConnection>& connection) override;

  // The connection that is up, or null. Any thread: the reference keeps the
  // connection alive while the caller hands it a message.
  std::shared_ptr<Base::Rpc::NetConnection> current() const;

  // Bytes of received messages waiting for the callback thread, now and at
  // the most so far. Any thread.
  int64_t queuedBytes() const;
  int64_t peakQueuedBytes() const;

 private:
  std::shared_ptr<Communicator> self();
  void deliver(const std::vector<char>& body);
  // The callback thread is done with a message of `bytes` bytes.
  void dispatched(std::size_t bytes);

  TradeSpi* m_spi;
  boost::asio::io_context& m_callbackService;
  std::function<void(const std::string&)> m_onLocalIp;
  mutable std::mutex m_currentMutex;
  std::shared_ptr<Base::Rpc::NetConnection> m_current;

  const int64_t m_queueHighWater;
  mutable std::mutex m_queueMutex;
  int64_t m_queuedBytes = 0;
  int64_t m_peakQueuedBytes = 0;
  // The connection this object paused, until it resumes it or the connection is lost.
  std::weak_ptr<Base::Rpc::NetConnection> m_pausedConnection;
};

// The local address of an endpoint text "address:port": the text before its
// first ':' (the whole text when there is none).
std::string localIpOf(const std::string& endpoint);

}  // namespace Veko
