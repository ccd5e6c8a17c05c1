/*
 * Keeps the set of live connections under m_mutex and gives every notification hook an empty
 * default; createConnection yields null unless a subclass overrides it. Closing goes through
 * postClose, so a connection's close always runs in its own strand whichever thread asks.
 */
#include "transport/NetManager.h"

namespace Veko::Base::Rpc {

NetManager::~NetManager() {
  closeAllConnections();
}

std::shared_ptr<NetConnection> NetManager::createConnection() {
  return nullptr;
}

void NetManager::onConnected(const std::shared_ptr<NetConnection>&) {}

void NetManager::onDisconnected(const boost::system::error_code&, const std::shared_ptr<NetConnection>&) {}

void NetManager::onPackage(const char*, int, const std::shared_ptr<NetConnection>&) {}

void NetManager::addConnection(const std::shared_ptr<NetConnection>& connection) {
  // A null pointer is ignored, so the set never holds an empty entry.
  if (!connection) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_connections.insert(connection);
}

void NetManager::removeConnection(const std::shared_ptr<NetConnection>& connection) {
  if (!connection) return;
  // The close is posted before the lookup, so a connection that was never added, or was already
  // removed, is still asked to close.
  connection->postClose();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_connections.erase(connection);
}

void NetManager::closeAllConnections() {
  std::set<std::shared_ptr<NetConnection>> connections;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Swapping empties the set under the lock and leaves the posting outside it; a connection
    // added after the swap stays held and is not closed.
    connections.swap(m_connections);
  }
  for (const auto& connection : connections) connection->postClose();
}

std::size_t NetManager::connectionCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_connections.size();
}

}  // namespace Veko::Base::Rpc
