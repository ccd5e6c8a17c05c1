// The trading client's receive path against a front that sends faster than
// the application consumes: the callback thread is held in its first
// callback while the front keeps sending, over real loopback sockets.

#include "TradeApi/Communicator.h"

#include "../protocol/BodyBuilder.h"
#include "../transport/NetTestSupport.h"
#include "TradeApi/protocol/MessageId.h"
#include "transport/TcpServer.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace Veko;
using Base::Rpc::NetConnection;
using Base::Rpc::NetPackageHeader;
using Base::Rpc::TcpServer;
using Base::Rpc::Testing::IoThread;

// Handed to the client in place of the 64 MiB default, so that "far more than
// the mark" stays a few megabytes.
constexpr int64_t kHighWater = 4 * 1024 * 1024;
constexpr int kMessages = 64;  // four times the mark

// A query reply of about 256 KiB whose request id is `id`.
std::string reply(int id) {
  testbody::Body body;
  body.messageId = static_cast<uint32_t>(MessageIDType::RspQryOrder);
  body.requestId = static_cast<uint32_t>(id);
  for (int i = 0; i < 4; ++i)
    body.items.push_back(testbody::itemOfBytes(ItemType::kQryOrder, 65000, 'a' + i));
  return body.bytes();
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Records the callbacks as text; the first reply holds the callback thread
// until the test opens the gate.
class SlowSpi : public TradeSpi {
 public:
  void onConnected() override { record("connected"); }
  void onDisconnected(int reason) override { record("disconnected " + std::to_string(reason)); }
  void onRspQryOrder(int requestId, bool, const OrderField*, const RspInfoField*) override {
    record(std::to_string(requestId));
    std::unique_lock<std::mutex> lock(m_mutex);
    // Bounded only so that a broken build cannot hang the run.
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_open; });
  }

  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  bool waitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  void record(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
  bool m_open = false;
};

// Notices a lost connection within milliseconds even while it reads nothing:
// heartbeats are the writes that fail.
class QuickCommunicator : public Communicator {
 public:
  using Communicator::Communicator;
  void onConnected(const std::shared_ptr<NetConnection>& connection) override {
    Communicator::onConnected(connection);
    connection->setHeartbeatIntervalMs(20);
  }
};

class CommunicatorFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    m_front->setConnectedHook([this](const std::shared_ptr<NetConnection>& connection) {
      std::lock_guard<std::mutex> lock(m_frontMutex);
      m_frontConnections.push_back(connection);
    });
    boost::system::error_code error;
    ASSERT_TRUE(m_front->listen("127.0.0.1", 0, error)) << error.message();
    m_client = std::make_shared<QuickCommunicator>(
        m_network.io(), "tcp://127.0.0.1:" + std::to_string(m_front->port()), &m_spi, m_callbacks.io(),
        nullptr, std::chrono::milliseconds(50), kHighWater);
    m_client->start();
    ASSERT_TRUE(frontConnection(0));
  }

  void TearDown() override {
    m_spi.open();
    m_client->stop();
    m_front->stop();
  }

  std::shared_ptr<NetConnection> frontConnection(std::size_t index) {
    std::shared_ptr<NetConnection> found;
    eventually([&] {
      std::lock_guard<std::mutex> lock(m_frontMutex);
      if (m_frontConnections.size() > index) found = m_frontConnections[index];
      return found != nullptr;
    });
    return found;
  }

  // QuickLZ, as the front compresses.
  static void send(const std::shared_ptr<NetConnection>& connection, int firstId, int count) {
    NetPackageHeader header;
    header.flags = 0x10;
    for (int id = firstId; id < firstId + count; ++id) {
      const std::string body = reply(id);
      ASSERT_TRUE(connection->sendPackage(header, body.data(), static_cast<int>(body.size())));
    }
  }

  bool clientPaused() {
    const auto connection = m_client->current();
    return connection && connection->isReadingPaused();
  }

  SlowSpi m_spi;
  IoThread m_frontIo;
  std::shared_ptr<TcpServer> m_front = std::make_shared<TcpServer>(m_frontIo.io());
  std::mutex m_frontMutex;
  std::vector<std::shared_ptr<NetConnection>> m_frontConnections;
  // The callback service goes first, so that the client's last references,
  // held by its tasks, go while the network service still exists.
  IoThread m_network;
  IoThread m_callbacks;
  std::shared_ptr<Communicator> m_client;
};

TEST_F(CommunicatorFlow, EveryMessageArrivesInOrderWhileTheQueueStaysBounded) {
  const int64_t messageBytes = static_cast<int64_t>(reply(0).size());
  send(frontConnection(0), 0, kMessages);
  ASSERT_TRUE(eventually([&] { return clientPaused(); })) << "reading never paused";
  EXPECT_GE(m_client->queuedBytes(), kHighWater);
  EXPECT_LT(m_client->queuedBytes(), kHighWater + messageBytes);
  EXPECT_EQ(m_spi.events(), (std::vector<std::string>{"connected", "0"}));

  m_spi.open();
  ASSERT_TRUE(m_spi.waitFor(std::to_string(kMessages - 1)));
  std::vector<std::string> expected = {"connected"};
  for (int id = 0; id < kMessages; ++id) expected.push_back(std::to_string(id));
  EXPECT_EQ(m_spi.events(), expected);
  EXPECT_LT(m_client->peakQueuedBytes(), kHighWater + messageBytes);
  EXPECT_TRUE(eventually([&] { return m_client->queuedBytes() == 0; })) << m_client->queuedBytes();
  EXPECT_FALSE(clientPaused());
}

// The paused connection is lost while the callback thread still holds its
// messages: they are delivered, then the loss, then the next connection's
// messages; the count comes back to zero and the new connection is read.
TEST_F(CommunicatorFlow, ConnectionLostWhilePausedLeavesNothingBehind) {
  const int64_t messageBytes = static_cast<int64_t>(reply(0).size());
  send(frontConnection(0), 0, kMessages);
  ASSERT_TRUE(eventually([&] { return clientPaused(); })) << "reading never paused";
  const int64_t queuedAtLoss = m_client->queuedBytes();
  frontConnection(0)->postClose();
  ASSERT_TRUE(frontConnection(1)) << "the client did not reconnect";
  send(frontConnection(1), 1000, 8);

  m_spi.open();
  ASSERT_TRUE(m_spi.waitFor("1007"));
  const std::vector<std::string> events = m_spi.events();
  // connected, 0 .. n-1, disconnected -2, connected, 1000 .. 1007
  const int n = static_cast<int>(queuedAtLoss / messageBytes);
  std::vector<std::string> expected = {"connected"};
  for (int id = 0; id < n; ++id) expected.push_back(std::to_string(id));
  expected.push_back("disconnected -2");
  expected.push_back("connected");
  for (int id = 1000; id < 1008; ++id) expected.push_back(std::to_string(id));
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(eventually([&] { return m_client->queuedBytes() == 0; })) << m_client->queuedBytes();
  // The new connection is paused by its first message at most.
  EXPECT_LT(m_client->peakQueuedBytes(), kHighWater + 2 * messageBytes);
}

}  // namespace
