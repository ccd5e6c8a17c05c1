#pragma once
// A connection manager that keeps one outgoing connection to one of a list
// of servers. After every failure (a host name that does not resolve, refused
// connect, lost connection, time-out, full send queue) it waits the reconnect
// delay and tries the next address of the list, for ever, until stop().
//
//   start -> startConnectAsync -> handleConnect --ok--> connection start -> ... -> onDisconnected
//              |                       \--failed--> onDisconnected
//              \-- host name --> resolver -> handleResolve --ok--> connect to the address
//                                                  \--failed (WARN)--> onDisconnected
//   onDisconnected -> m_reconnectTimer (delay) -> startConnectAsync with the next address
//
// A host name is looked up again before every attempt, so a name that does
// not resolve yet (or moves) is picked up by a later attempt.
//
// Subclasses that override onDisconnected must call TcpClient::onDisconnected
// with the same arguments, or the client stops reconnecting. The client state
// is guarded by m_mutex, so the I/O service may run on several threads.

#include "transport/HostResolver.h"
#include "transport/NetManager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Veko::Base::Rpc {

class TcpClient : public NetManager, public std::enable_shared_from_this<TcpClient> {
 public:
  static constexpr std::chrono::milliseconds kDefaultReconnectDelay{5000};

  // `addressList`: "scheme://host:port" entries joined by ";"; a host is a
  // numeric address or a name for `resolver` (the system resolver when
  // empty). Entries that do not parse are skipped.
  TcpClient(boost::asio::io_context& ioService, const std::string& addressList,
            std::chrono::milliseconds reconnectDelay = kDefaultReconnectDelay, HostResolver resolver = {});
  ~TcpClient() override;

  // Starts connecting on the I/O service. Returns 0.
  int start();
  // Cancels a pending reconnect and closes the connections without
  // notifications. A stopped client stays stopped.
  void stop();

  void startConnectAsync();
  void handleResolve(const boost::system::error_code& error, const std::string& host, int port,
                     const std::string& address);
  void handleConnect(const boost::system::error_code& error,
                     const std::shared_ptr<NetConnection>& connection);
  void onDisconnected(const boost::system::error_code& error,
                      const std::shared_ptr<NetConnection>& connection) override;
  std::shared_ptr<NetConnection> createConnection() override;

  // "host:port" of the address the next attempt uses (or the current one
  // uses); "0.0.0.0:0" when the list is empty.
  std::string currentAddress() const;
  std::shared_ptr<NetConnection> currentConnection() const;
  // The bytes of every connection this client made, and when the server was
  // last heard from.
  const LinkTraffic& traffic() const { return *m_traffic; }

 protected:
  boost::asio::io_context& m_ioService;
  std::shared_ptr<NetConnection> m_connection;
  std::vector<std::string> m_hosts;
  std::vector<int> m_ports;
  int m_index = -1;
  boost::asio::steady_timer m_reconnectTimer;

 private:
  // Connects a new connection to a numeric address; `host` is the entry's
  // own text, for the log line.
  void connectTo(const std::string& host, const std::string& address, int port);

  std::chrono::milliseconds m_reconnectDelay;
  const std::shared_ptr<LinkTraffic> m_traffic = std::make_shared<LinkTraffic>();
  HostResolver m_resolver;
  bool m_stopped = false;
  // A look-up is in flight: the attempt it belongs to is not over.
  bool m_resolving = false;
};

}  // namespace Veko::Base::Rpc
