#pragma once
// The accepting side: listens on an address, wraps every accepted socket in
// a NetConnection on a strand of its own, starts it and passes the
// connection's notifications to the NetManager operations, whose defaults
// here call the hooks (set them before listen()). Subclasses may override
// the operations instead.

#include "transport/NetManager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace Veko::Base::Rpc {

class TcpServer : public NetManager, public std::enable_shared_from_this<TcpServer> {
 public:
  using ConnectedHook = std::function<void(const std::shared_ptr<NetConnection>&)>;
  using DisconnectedHook =
      std::function<void(const boost::system::error_code&, const std::shared_ptr<NetConnection>&)>;
  using PackageHook = std::function<void(const char*, int, const std::shared_ptr<NetConnection>&)>;

  explicit TcpServer(boost::asio::io_context& ioService);
  ~TcpServer() override;

  // Binds to a numeric host and port (0 picks a free port) and starts
  // accepting. False with `error` set when the address cannot be used.
  bool listen(const std::string& host, int port, boost::system::error_code& error);
  // The bound port, 0 before listen().
  int port() const { return m_port; }
  // Closes the acceptor and every connection (without notifications).
  void stop();

  void setConnectedHook(ConnectedHook hook) { m_connectedHook = std::move(hook); }
  void setDisconnectedHook(DisconnectedHook hook) { m_disconnectedHook = std::move(hook); }
  void setPackageHook(PackageHook hook) { m_packageHook = std::move(hook); }

  std::shared_ptr<NetConnection> createConnection() override;
  void onConnected(const std::shared_ptr<NetConnection>& connection) override;
  void onDisconnected(const boost::system::error_code& error,
                      const std::shared_ptr<NetConnection>& connection) override;
  void onPackage(const char* message, int length, const std::shared_ptr<NetConnection>& connection) override;

 private:
  void acceptNext();
  void handleAccept(const boost::system::error_code& error, const std::shared_ptr<NetConnection>& connection);

  boost::asio::io_context& m_ioService;
  // Serialises the acceptor's operations when the service runs on several threads.
  boost::asio::strand<boost::asio::io_context::executor_type> m_acceptStrand;
  boost::asio::ip::tcp::acceptor m_acceptor;
  std::atomic<int> m_port{0};
  ConnectedHook m_connectedHook;
  DisconnectedHook m_disconnectedHook;
  PackageHook m_packageHook;
};

}  // namespace Veko::Base::Rpc
