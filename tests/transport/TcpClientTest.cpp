/*
 * Exercises TcpClient's connect loop against scripted and real peers. It covers splitting the
 * address list and rotating through it, the reconnect delay and its cancellation by stop,
 * host-name look-ups through an injected resolver, and package reception. RecordingClient logs
 * each connection and failure under one mutex, and it can stop itself after a set number of
 * failures. That lets a single-threaded io_context run out of work and return. Tests on a local
 * io_context drive it with run_for, and tests against a real TcpServer use IoThreads and block in
 * waitUntil.
 */
#include "transport/TcpClient.h"

#include "support/LogCapture.h"
#include "NetTestSupport.h"
#include "transport/TcpServer.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <cerrno>

namespace Veko::Base::Rpc {
namespace {

using Testing::IoThread;
using Testing::RawSocket;

// Reconnect delay passed to the clients here, kept short so the retries follow each other quickly.
constexpr std::chrono::milliseconds kShortDelay{20};

// Records every failed or lost connection with the address it was for.
class RecordingClient : public TcpClient {
 public:
  using TcpClient::TcpClient;

  // Records the remote address of each established connection and wakes any waitUntil.
  void onConnected(const std::shared_ptr<NetConnection>& connection) override {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_connectedTo.push_back(connection->remoteAddress());
    m_changed.notify_all();
  }

  void onDisconnected(const boost::system::error_code& error,
                      const std::shared_ptr<NetConnection>& connection) override {
    {
      std::lock_guard<std::mutex> lock(m_eventsMutex);
      // currentAddress() is read before the base handler runs, so the entry names the address the
      // client held when the failure was reported.
      m_failures.push_back({currentAddress(), error});
      m_changed.notify_all();
    }
    TcpClient::onDisconnected(error, connection);
    // Stops on exactly the m_stopAfterFailures-th failure, and 0 disables this. With 5, failures
    // one to four let the client retry, and the fifth calls stop(). That cancels the next attempt
    // so io.run_for can return.
    if (m_stopAfterFailures > 0 && failureCount() == m_stopAfterFailures) stop();
  }

  // Counts every connection object the client builds. Tests use it to show that an attempt with a
  // failed look-up or an unusable address builds none.
  std::shared_ptr<NetConnection> createConnection() override {
    ++m_created;
    return TcpClient::createConnection();
  }

  // The predicate runs with m_eventsMutex held, so it must use the ...Locked accessors and never
  // failures() or failureCount(), which would lock again.
  bool waitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_eventsMutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(Testing::kWaitMs), done);
  }

  struct Failure {
    std::string address;
    boost::system::error_code error;
  };
  std::vector<Failure> failures() {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_failures;
  }
  std::size_t failureCount() {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_failures.size();
  }
  std::vector<std::string> connectedTo() {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_connectedTo;
  }

  // Only for waitUntil predicates, which already hold m_eventsMutex.
  std::size_t failureCountLocked() const { return m_failures.size(); }
  std::size_t connectedCountLocked() const { return m_connectedTo.size(); }

  // Public so a test can set it before start().
  std::size_t m_stopAfterFailures = 0;
  // Atomic because createConnection may run on the client's io thread while the test thread reads
  // the count.
  std::atomic<int> m_created{0};

 private:
  std::mutex m_eventsMutex;
  std::condition_variable m_changed;
  std::vector<Failure> m_failures;
  std::vector<std::string> m_connectedTo;
};

std::string url(const char* host, int port) {
  return std::string("tcp://") + host + ":" + std::to_string(port);
}

// A resolver scripted by the test: the first `failures` look-ups fail with
// host_not_found, later ones give `address`. Answers are posted, never given
// inside the call, as the system resolver's are.
struct ScriptedResolver {
  boost::asio::io_context& io;
  int failures;
  std::string address;
  // Held through a shared_ptr so that the copy captured in the returned HostResolver and the test
  // itself see the same list after resolver() returns.
  std::shared_ptr<std::vector<std::string>> lookedUp = std::make_shared<std::vector<std::string>>();

  HostResolver resolver() {
    return [io = &io, failures = failures, address = address, lookedUp = lookedUp](const std::string& host,
                                                                                   ResolveHandler handler) {
      lookedUp->push_back(host);
      // The list's size after the push is the number of this look-up. With failures = 3, look-ups
      // one to three answer host_not_found and the fourth answers with address.
      const bool fails = static_cast<int>(lookedUp->size()) <= failures;
      boost::asio::post(*io, [handler, fails, address] {
        if (fails) {
          handler(boost::asio::error::host_not_found, "");
        } else {
          handler(boost::system::error_code(), address);
        }
      });
    };
  }
};

// Collects the transport's log lines for one test.
class TcpClientNames : public ::testing::Test {
 protected:
  // A fresh capture per test instance, so matching() counts only the lines logged during that
  // test.
  std::unique_ptr<Veko::Test::LogCapture> m_log = std::make_unique<Veko::Test::LogCapture>("Veko");
};

TEST(TcpClient, TriesTheAddressesInTurnAfterEachFailure) {
  const int port1 = RawSocket::freePort("127.0.0.1");
  const int port2 = RawSocket::freePort("127.0.0.2");
  const std::string first = "127.0.0.1:" + std::to_string(port1);
  const std::string second = "127.0.0.2:" + std::to_string(port2);

  boost::asio::io_context io;
  // Numeric addresses are never looked up.
  ScriptedResolver resolver{io, 0, "10.9.9.9"};
  auto client = std::make_shared<RecordingClient>(
      io, url("127.0.0.1", port1) + " ; " + url("127.0.0.2", port2), kShortDelay, resolver.resolver());
  client->m_stopAfterFailures = 5;
  EXPECT_EQ(client->start(), 0);
  // Without work left (the stop cancelled the next attempt) run() returns.
  io.run_for(std::chrono::seconds(10));
  ASSERT_TRUE(io.stopped()) << "the client kept working after stop";

  const auto failures = client->failures();
  ASSERT_EQ(failures.size(), 5u);
  // Two entries wrap around, so attempt i goes to entry i % 2: first, second, first, second,
  // first.
  const std::vector<std::string> expected = {first, second, first, second, first};
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(failures[i].address, expected[i]) << "attempt " << i;
    EXPECT_EQ(failures[i].error, boost::asio::error::connection_refused) << "attempt " << i;
  }
  // One connection object per refused attempt, since no look-up ever stands in the way.
  EXPECT_EQ(client->m_created, 5);
  EXPECT_TRUE(resolver.lookedUp->empty());
}

struct BadListCase {
  const char* list;
};

TEST(TcpClient, AddressListWithoutUsableEntryRetriesWithBadAddress) {
  // Each list has no usable entry. They are a bare address with no scheme, an empty text,
  // separators only, and a scheme without "//".
  const std::vector<BadListCase> cases = {{"127.0.0.1:9000"}, {""}, {" ; ;"}, {"tcp:127.0.0.1:9000"}};
  for (const BadListCase& c : cases) {
    SCOPED_TRACE(c.list);
    boost::asio::io_context io;
    // No resolver is passed, so the client's default one is used, although these lists should
    // never reach a look-up.
    auto client = std::make_shared<RecordingClient>(io, c.list, kShortDelay);
    client->m_stopAfterFailures = 3;
    client->start();
    io.run_for(std::chrono::seconds(10));
    ASSERT_TRUE(io.stopped());
    const auto failures = client->failures();
    ASSERT_EQ(failures.size(), 3u);
    for (const auto& failure : failures) {
      EXPECT_EQ(failure.address, "0.0.0.0:0");
      EXPECT_EQ(failure.error.value(), EFAULT);
      EXPECT_EQ(failure.error.category(), boost::system::system_category());
    }
    // No attempt gets as far as building a connection.
    EXPECT_EQ(client->m_created, 0);
  }
}

TEST(TcpClient, StopCancelsThePendingReconnect) {
  boost::asio::io_context io;
  // A one-minute delay keeps the reconnect timer armed far longer than the 10 s run_for below.
  auto client = std::make_shared<RecordingClient>(io, url("127.0.0.1", RawSocket::freePort("127.0.0.1")),
                                                  std::chrono::milliseconds(60000));
  client->start();
  // Run until the first failure has armed the (long) reconnect timer.
  while (client->failureCount() == 0 && io.run_one_for(std::chrono::seconds(10)) > 0) {
  }
  ASSERT_EQ(client->failureCount(), 1u);
  client->stop();
  io.run_for(std::chrono::seconds(10));
  // run_for returns early with io stopped only when no work is left. A timer still queued would
  // keep it running the full 10 s and leave io not stopped.
  EXPECT_TRUE(io.stopped()) << "a reconnect was still pending";
  EXPECT_EQ(client->failureCount(), 1u);
  // Only the first attempt happened; the cancelled timer never started a second.
  EXPECT_EQ(client->m_created, 1);
}

// A server on the second address only: the client fails on the first,
// connects to the second, and after the server drops it goes back to the first.
TEST(TcpClient, ConnectsToTheNextAddressAndReconnectsAfterALoss) {
  IoThread serverThread;
  auto server = std::make_shared<TcpServer>(serverThread.io());
  boost::system::error_code error;
  ASSERT_TRUE(server->listen("127.0.0.2", 0, error)) << error.message();
  std::atomic<int> serverConnections{0};
  // Every accepted connection gets one package and is then closed by the server, so the client
  // loses it right after connecting.
  server->setConnectedHook([&](const std::shared_ptr<NetConnection>& connection) {
    ++serverConnections;
    NetPackageHeader header;
    connection->sendPackage(header, "welcome", 7);
    connection->postClose();
  });

  const int port1 = RawSocket::freePort("127.0.0.1");
  IoThread clientThread;
  auto client = std::make_shared<RecordingClient>(
      clientThread.io(), url("127.0.0.1", port1) + ";" + url("127.0.0.2", server->port()), kShortDelay);
  client->start();
  // Three failures: refused on the first address, the server's close on the second, then refused
  // on the first again.
  ASSERT_TRUE(client->waitUntil([&] { return client->failureCountLocked() >= 3; }));
  client->stop();

  const auto failures = client->failures();
  EXPECT_EQ(failures[0].address, "127.0.0.1:" + std::to_string(port1));
  EXPECT_EQ(failures[1].address, "127.0.0.2:" + std::to_string(server->port()));
  EXPECT_EQ(failures[2].address, "127.0.0.1:" + std::to_string(port1));
  const auto connected = client->connectedTo();
  ASSERT_GE(connected.size(), 1u);
  EXPECT_EQ(connected[0], "127.0.0.2:" + std::to_string(server->port()));
  // At least one accept, because the client may have reconnected to the second address again
  // before stop.
  EXPECT_GE(serverConnections, 1);
  server->stop();
}

// The name is looked up before every attempt: each failure is a failed
// attempt with a WARN line, and the first answer is connected to at once.
TEST_F(TcpClientNames, HostNameIsLookedUpAgainUntilItResolves) {
  IoThread serverThread;
  auto server = std::make_shared<TcpServer>(serverThread.io());
  boost::system::error_code error;
  ASSERT_TRUE(server->listen("127.0.0.1", 0, error)) << error.message();

  IoThread clientThread;
  ScriptedResolver resolver{clientThread.io(), 3, "127.0.0.1"};
  auto client = std::make_shared<RecordingClient>(clientThread.io(), url("front.example", server->port()),
                                                  kShortDelay, resolver.resolver());
  client->start();
  // The predicate reads the count with the client's event mutex already held.
  ASSERT_TRUE(client->waitUntil([&] { return client->connectedCountLocked() >= 1; }));
  client->stop();

  const std::string named = "front.example:" + std::to_string(server->port());
  const auto failures = client->failures();
  ASSERT_EQ(failures.size(), 3u);
  for (const auto& failure : failures) {
    // A failed look-up is recorded under the name and port as written, not under any address.
    EXPECT_EQ(failure.address, named);
    EXPECT_EQ(failure.error, boost::asio::error::host_not_found);
  }
  // The connection is to the resolved numeric address, not the name.
  EXPECT_EQ(client->connectedTo(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server->port())});
  // No connection is made for an attempt whose look-up failed.
  EXPECT_EQ(client->m_created, 1);
  // The same message text the client's WARN line is expected to contain.
  const std::string reason = boost::system::error_code(boost::asio::error::host_not_found).message();
  EXPECT_EQ(m_log->matching(log4cxx::Level::getWarn(), {"front.example", reason}).size(), 3u);
  server->stop();
}

// The system resolver, with a name that can never resolve.
TEST_F(TcpClientNames, NameThatNeverResolvesIsRetriedWithAWarningEachTime) {
  boost::asio::io_context io;
  // ".invalid" is a reserved top-level domain, so the system resolver can only fail. The 30 s
  // run_for below leaves room for slow look-ups.
  auto client = std::make_shared<RecordingClient>(io, url("front.gateway-test.invalid", 9100), kShortDelay);
  client->m_stopAfterFailures = 2;
  client->start();
  io.run_for(std::chrono::seconds(30));
  ASSERT_TRUE(io.stopped());
  const auto failures = client->failures();
  ASSERT_EQ(failures.size(), 2u);
  for (const auto& failure : failures) {
    EXPECT_EQ(failure.address, "front.gateway-test.invalid:9100");
    // The exact error depends on the system resolver, so only its presence is checked. Its message
    // must then appear in one WARN line naming the host.
    EXPECT_TRUE(failure.error);
    const auto warnings =
        m_log->matching(log4cxx::Level::getWarn(),
                        {"cannot resolve host front.gateway-test.invalid", failure.error.message()});
    EXPECT_FALSE(warnings.empty()) << failure.error.message();
  }
  EXPECT_EQ(client->m_created, 0);
}

TEST(TcpClient, StopDuringALookUpEndsTheAttempt) {
  boost::asio::io_context io;
  ResolveHandler pending;
  // The resolver keeps the handler and never answers, so the look-up stays pending until the test
  // calls it.
  auto client = std::make_shared<RecordingClient>(
      io, url("front.example", 9100), kShortDelay,
      [&](const std::string&, ResolveHandler handler) { pending = std::move(handler); });
  client->start();
  // poll() runs only ready handlers, which is enough for the client to ask the resolver.
  io.poll();
  ASSERT_TRUE(pending);
  client->stop();
  // A successful answer delivered after stop(). The client must neither connect nor record a
  // failure, and io must run dry.
  pending(boost::system::error_code(), "127.0.0.1");
  io.run_for(std::chrono::seconds(10));
  EXPECT_TRUE(io.stopped());
  EXPECT_EQ(client->m_created, 0);
  EXPECT_TRUE(client->failures().empty());
}

TEST(TcpClient, ReceivesPackagesAndIgnoresAConnectRequestWhileConnected) {
  IoThread serverThread;
  auto server = std::make_shared<TcpServer>(serverThread.io());
  boost::system::error_code error;
  ASSERT_TRUE(server->listen("127.0.0.1", 0, error)) << error.message();
  // Each accepted connection is greeted with one package carrying flags 0x10.
  server->setConnectedHook([](const std::shared_ptr<NetConnection>& connection) {
    NetPackageHeader header;
    header.flags = 0x10;
    connection->sendPackage(header, "hello client", 12);
  });

  class PackageClient : public RecordingClient {
   public:
    using RecordingClient::RecordingClient;
    // Stores each body as a string of exactly length bytes under its own mutex, because it runs on
    // the client's io thread.
    void onPackage(const char* message, int length, const std::shared_ptr<NetConnection>&) override {
      std::lock_guard<std::mutex> lock(m_packagesMutex);
      m_packages.emplace_back(message, static_cast<std::size_t>(length));
    }
    std::vector<std::string> packages() {
      std::lock_guard<std::mutex> lock(m_packagesMutex);
      return m_packages;
    }

   private:
    std::mutex m_packagesMutex;
    std::vector<std::string> m_packages;
  };

  IoThread clientThread;
  auto client =
      std::make_shared<PackageClient>(clientThread.io(), url("127.0.0.1", server->port()), kShortDelay);
  client->start();
  ASSERT_TRUE(client->waitUntil([&] { return client->connectedCountLocked() >= 1; }));
  // Polls for up to 200 × 10 ms = 2 s for the greeting.
  for (int i = 0; i < 200 && client->packages().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(client->packages(), std::vector<std::string>{"hello client"});

  // Posted behind any work already queued; then the probe runs after it.
  boost::asio::post(clientThread.io(), [client] { client->startConnectAsync(); });
  std::promise<void> drained;
  boost::asio::post(clientThread.io(), [&] { drained.set_value(); });
  drained.get_future().wait();
  // A connect request while connected builds no new connection, records no failure and leaves one
  // connection.
  EXPECT_EQ(client->m_created, 1);
  EXPECT_TRUE(client->failures().empty());
  EXPECT_EQ(client->connectionCount(), 1u);

  client->stop();
  server->stop();
}

}  // namespace
}  // namespace Veko::Base::Rpc
