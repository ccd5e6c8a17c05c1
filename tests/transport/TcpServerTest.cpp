/*
 * Tests TcpServer against raw sockets and TcpClient. The fixture listens on an ephemeral loopback
 * port, served by an IoThread. Its hooks set each accepted connection's heartbeat interval to 0
 * and count connects and disconnects under m_mutex. They echo every package back with an "echo:"
 * prefix. waitFor blocks on m_changed for up to Testing::kWaitMs, and TearDown stops the server.
 * Separate tests run server and clients on two RpcEngines under load and check that listen refuses
 * unusable addresses.
 */
#include "transport/TcpServer.h"

#include "NetTestSupport.h"
#include "transport/RpcEngine.h"
#include "transport/TcpClient.h"

#include <gtest/gtest.h>

#include <future>

namespace Veko::Base::Rpc {
namespace {

using Testing::IoThread;
using Testing::RawSocket;

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs for each accepted connection, before the test waits on m_connected.
    m_server->setConnectedHook([this](const std::shared_ptr<NetConnection>& connection) {
      connection->setHeartbeatIntervalMs(0);
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_connected;
      m_changed.notify_all();
    });
    m_server->setPackageHook(
        [this](const char* message, int length, const std::shared_ptr<NetConnection>& c) {
          // Echo with a prefix, so the reply is told apart from the request.
          const std::string reply = "echo:" + std::string(message, static_cast<std::size_t>(length));
          NetPackageHeader header;
          c->sendPackage(header, reply.data(), static_cast<int>(reply.size()));
        });
    m_server->setDisconnectedHook(
        [this](const boost::system::error_code&, const std::shared_ptr<NetConnection>&) {
          std::lock_guard<std::mutex> lock(m_mutex);
          ++m_disconnected;
          m_changed.notify_all();
        });
    boost::system::error_code error;
    // Port 0 lets the system choose a free port, and port() reports the one bound, hence the check
    // that it is positive.
    ASSERT_TRUE(m_server->listen("127.0.0.1", 0, error)) << error.message();
    ASSERT_GT(m_server->port(), 0);
  }

  // In StopClosesTheConnectionsAndTheListeningSocket this is a second stop() on the same server.
  void TearDown() override { m_server->stop(); }

  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(Testing::kWaitMs), done);
  }

  IoThread m_io;
  // Declared after m_io, so members are destroyed in reverse order and the server goes before the
  // IoThread that serves it.
  std::shared_ptr<TcpServer> m_server = std::make_shared<TcpServer>(m_io.io());
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Guarded by m_mutex; waitFor predicates read them with it held.
  int m_connected = 0;
  int m_disconnected = 0;
};

TEST_F(TcpServerTest, ServesEveryAcceptedConnectionOnItsOwn) {
  std::vector<RawSocket> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(RawSocket::connectTo(m_server->port()));
  ASSERT_TRUE(waitFor([&] { return m_connected == 3; }));
  EXPECT_EQ(m_server->connectionCount(), 3u);

  for (std::size_t i = 0; i < clients.size(); ++i) {
    const std::string text = "client " + std::to_string(i);
    // dataFrame wraps the text in the frame format the server expects. The server answers each
    // client on that client's own connection.
    ASSERT_TRUE(clients[i].writeAll(Testing::dataFrame(text)));
    NetPackageHeader header;
    std::string body;
    // The connection's first heartbeat may come before the reply.
    do {
      ASSERT_TRUE(clients[i].readFrame(header, body));
    } while (header.type == kHeartbeatType);
    EXPECT_EQ(body, "echo:" + text);
  }

  // Closing one of three clients gives exactly one disconnect and leaves two connections.
  clients[1].close();
  ASSERT_TRUE(waitFor([&] { return m_disconnected == 1; }));
  EXPECT_EQ(m_server->connectionCount(), 2u);
}

TEST_F(TcpServerTest, StopClosesTheConnectionsAndTheListeningSocket) {
  RawSocket client = RawSocket::connectTo(m_server->port());
  ASSERT_TRUE(waitFor([&] { return m_connected == 1; }));
  m_server->stop();
  EXPECT_TRUE(client.waitClosed());
  // connectTo throws once nothing listens on the port.
  EXPECT_THROW(RawSocket::connectTo(m_server->port()), std::runtime_error);
  // Closed on purpose: no disconnect notification.
  EXPECT_EQ(m_disconnected, 0);
}

// Server and clients on services run by two threads each: every connection
// stays serialised in its strand while senders on other threads feed it.
TEST(TcpServerThreads, EchoesUnderLoadOnMultiThreadedServices) {
  constexpr int kClients = 4;
  constexpr int kMessages = 200;
  RpcEngine serverEngine;
  RpcEngine clientEngine;
  serverEngine.start();
  clientEngine.start();

  // Both engines are started first, so server and client handlers run on two threads each.
  auto server = std::make_shared<TcpServer>(serverEngine.workerService());
  server->setPackageHook(
      [](const char* message, int length, const std::shared_ptr<NetConnection>& connection) {
        NetPackageHeader header;
        header.flags = 0x10;
        // Echoes the body unchanged, so each client counts one reply per message sent.
        connection->sendPackage(header, message, length);
      });
  boost::system::error_code error;
  ASSERT_TRUE(server->listen("127.0.0.1", 0, error)) << error.message();

  class CountingClient : public TcpClient {
   public:
    using TcpClient::TcpClient;
    void onConnected(const std::shared_ptr<NetConnection>& connection) override {
      // A 5 ms heartbeat interleaves heartbeat frames with the data in flight.
      connection->setHeartbeatIntervalMs(5);
      m_up.set_value();
    }
    void onPackage(const char* message, int length, const std::shared_ptr<NetConnection>&) override {
      m_bytes += length;
      // The atomic pre-increment yields each count once, so only the thread that reaches kMessages
      // sets m_done, and it is set once.
      if (++m_replies == kMessages) m_done.set_value();
      (void)message;
    }
    std::promise<void> m_up;
    std::promise<void> m_done;
    std::atomic<int> m_replies{0};
    std::atomic<long> m_bytes{0};
  };

  std::vector<std::shared_ptr<CountingClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_shared<CountingClient>(clientEngine.workerService(),
                                                       "tcp://127.0.0.1:" + std::to_string(server->port())));
    auto up = clients.back()->m_up.get_future();
    clients.back()->start();
    // Each client must be connected before its sender thread calls currentConnection().
    ASSERT_EQ(up.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  std::vector<std::thread> senders;
  for (auto& client : clients) {
    senders.emplace_back([client] {
      const std::shared_ptr<NetConnection> connection = client->currentConnection();
      NetPackageHeader header;
      header.flags = 0x10;
      for (int i = 0; i < kMessages; ++i) {
        const std::string text =
            "message " + std::to_string(i) + std::string(static_cast<std::size_t>(i), 'm');
        EXPECT_TRUE(connection->sendPackage(header, text.data(), static_cast<int>(text.size())));
      }
    });
  }
  for (auto& sender : senders) sender.join();
  for (auto& client : clients) {
    EXPECT_EQ(client->m_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    client->stop();
  }
  server->stop();
}

TEST(TcpServerListen, RefusesUnusableAddresses) {
  IoThread io;
  // A host name, a port above 65535 and an empty host must each make listen return false with
  // error set.
  const std::vector<std::pair<std::string, int>> cases = {{"localhost", 0}, {"127.0.0.1", 70000}, {"", 0}};
  for (const auto& [host, port] : cases) {
    auto server = std::make_shared<TcpServer>(io.io());
    boost::system::error_code error;
    EXPECT_FALSE(server->listen(host, port, error)) << host << ":" << port;
    EXPECT_TRUE(error);
  }
  // A port already taken.
  RawSocket taken = RawSocket::listenOn();
  auto server = std::make_shared<TcpServer>(io.io());
  boost::system::error_code error;
  EXPECT_FALSE(server->listen("127.0.0.1", taken.port(), error));
  // The port is held by a raw listening socket, so listen must report address_in_use.
  EXPECT_EQ(error, boost::asio::error::address_in_use);
}

}  // namespace
}  // namespace Veko::Base::Rpc
