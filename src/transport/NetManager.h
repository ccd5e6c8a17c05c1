#pragma once
// The owner of connections: keeps the live ones, makes new ones through a
// factory and receives their notifications. Subclasses override what they
// need; the defaults do nothing.
//
// Notifications come from the connection's strand (an I/O thread); the
// message memory of onPackage is valid only during the call.

#include "transport/NetConnection.h"

#include <boost/system/error_code.hpp>

#include <memory>
#include <mutex>
#include <set>

namespace Veko::Base::Rpc {

class NetManager {
 public:
  NetManager() = default;
  // Asks every connection still held to close in its strand.
  virtual ~NetManager();
  NetManager(const NetManager&) = delete;
  NetManager& operator=(const NetManager&) = delete;

  virtual std::shared_ptr<NetConnection> createConnection();
  virtual void onConnected(const std::shared_ptr<NetConnection>& connection);
  virtual void onDisconnected(const boost::system::error_code& error,
                              const std::shared_ptr<NetConnection>& connection);
  virtual void onPackage(const char* message, int length, const std::shared_ptr<NetConnection>& connection);

  // Any thread.
  void addConnection(const std::shared_ptr<NetConnection>& connection);
  // Closes the connection in its strand and forgets it.
  void removeConnection(const std::shared_ptr<NetConnection>& connection);
  // Closes every connection in its strand (no notifications) and forgets them.
  void closeAllConnections();

  std::size_t connectionCount() const;

 protected:
  mutable std::recursive_mutex m_mutex;
  std::set<std::shared_ptr<NetConnection>> m_connections;
};

}  // namespace Veko::Base::Rpc
