#pragma once
// The trading client's transport endpoint: a reconnecting TCP client that
// turns connection events and received messages into TradeSpi callbacks.
//
// Threads: onConnected, onDisconnected and onPackage run on the network
// thread. Everything that reaches the application (cutting, dispatch, log
// lines, callbacks) runs on the callback thread through posted tasks, in
// event order. Each task holds a shared reference to this object, so the
// communicator outlives every task it posted.

#include "TradeApi/TradeSpi.h"
#include "transport/TcpClient.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Veko {

class Communicator : public Base::Rpc::TcpClient {
 public:
  static constexpr int kHeartbeatSeconds = 10;
  static constexpr int kTimeoutSeconds = 300;

  // `onLocalIp` receives the local address of every new connection (network
  // thread); the owner keeps it for the identity it sends.
  Communicator(boost::asio::io_context& networkService, const std::string& address, TradeSpi* spi,
               boost::asio::io_context& callbackService, std::function<void(const std::string&)> onLocalIp,
               std::chrono::milliseconds reconnectDelay = kDefaultReconnectDelay);

  void onConnected(const std::shared_ptr<Base::Rpc::NetConnection>& connection) override;
  void onDisconnected(const boost::system::error_code& error,
                      const std::shared_ptr<Base::Rpc::NetConnection>& connection) override;
  void onPackage(const char* message, int length,
                 const std::shared_ptr<Base::Rpc::NetConnection>& connection) override;

  // The connection that is up, or null. Any thread: the reference keeps the
  // connection alive while the caller hands it a message.
  std::shared_ptr<Base::Rpc::NetConnection> current() const;

 private:
  std::shared_ptr<Communicator> self();
  void deliver(const std::shared_ptr<std::vector<char>>& body);

  TradeSpi* m_spi;
  boost::asio::io_context& m_callbackService;
  std::function<void(const std::string&)> m_onLocalIp;
  mutable std::mutex m_currentMutex;
  std::shared_ptr<Base::Rpc::NetConnection> m_current;
};

// The local address of an endpoint text "address:port": the text before its
// first ':' (the whole text when there is none).
std::string localIpOf(const std::string& endpoint);

}  // namespace Veko
