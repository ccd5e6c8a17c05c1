/*
 * Exercises NetConnection over a loopback socket pair, with a raw peer socket on the other end and
 * a RecordingManager that records connects, packages and disconnects. LiveConnection runs the
 * connection on a background I/O thread and waits on the manager for effects; IdleConnection does
 * not run its io_context while sending, so no write starts and the send queue can be inspected
 * directly. The tests cover frame reassembly from arbitrary chunks, heartbeats and the receive
 * time-out, pausing and resuming the reader, concurrent senders, compression method switching,
 * queue growth and the queue limit. Several tests wait until the connection object is released to
 * confirm a disconnect is reported once.
 */
#include "transport/NetConnection.h"

#include "NetTestSupport.h"
#include "transport/Compressor.h"
#include "transport/Timestamp.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <map>

namespace Veko::Base::Rpc {
namespace {

using Testing::IoThread;
using Testing::LoopbackPair;
using Testing::RawSocket;
using Testing::RecordingManager;

// Starts the connection on its strand; the lambda holds a shared_ptr so the connection stays alive
// until the handler has run.
void startInStrand(const std::shared_ptr<NetConnection>& connection) {
  boost::asio::post(*connection->strand(), [connection] { connection->start(); });
}

// Waits (bounded) until every handler holding the connection has run and
// released it, so that nothing more can be reported.
bool waitReleased(const std::weak_ptr<NetConnection>& connection) {
  // Polls every 5 ms for up to 2000 rounds, about 10 seconds, and reports whether the last
  // reference went away in time.
  for (int i = 0; i < 2000 && !connection.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return connection.expired();
}

// A connection on a running I/O thread, reporting to a recording manager.
class LiveConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopbackPair pair = Testing::makeLoopbackPair(m_io.io());
    m_connection = pair.connection;
    m_peer = std::move(pair.peer);
    // The manager is set before any start so the connect callback cannot be missed.
    m_connection->setManager(m_manager);
  }

  void startAndWaitConnected() {
    startInStrand(m_connection);
    // Blocks until the manager has recorded exactly one connect.
    ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->connectedLocked() == 1; }));
  }

  IoThread m_io;
  std::shared_ptr<RecordingManager> m_manager = std::make_shared<RecordingManager>();
  std::shared_ptr<NetConnection> m_connection;
  RawSocket m_peer;
};

// ---- receiving --------------------------------------------------------------

struct ChunkCase {
  const char* name;
  std::vector<std::string> writes;
  std::vector<std::string> expected;
};

std::vector<ChunkCase> chunkCases() {
  // The splits hit each boundary: alpha.substr(0, 10) is exactly the 10-byte header, beta is cut 4
  // bytes into its header, and the 300000-byte frame arrives in two writes with another frame
  // after its tail.
  const std::string alpha = Testing::dataFrame("alpha");
  const std::string beta = Testing::dataFrame("beta");
  const std::string big(300000, 'x');
  const std::string bigFrame = Testing::dataFrame(big);
  return {
      {"two frames in one read", {alpha + beta}, {"alpha", "beta"}},
      {"header then body", {alpha.substr(0, 10), alpha.substr(10)}, {"alpha"}},
      {"frame split inside the header", {beta.substr(0, 4), beta.substr(4)}, {"beta"}},
      {"heartbeat between data frames is not delivered",
       {alpha + Testing::heartbeatFrame() + beta},
       {"alpha", "beta"}},
      {"frame larger than the read buffer",
       {bigFrame.substr(0, 150000), bigFrame.substr(150000) + alpha},
       {big, "alpha"}},
  };
}

TEST_F(LiveConnection, DeliversWholeFramesWhateverTheChunking) {
  startAndWaitConnected();
  std::size_t delivered = 0;
  // delivered accumulates across cases, and each case compares only the newest packages with its
  // expected list.
  for (const ChunkCase& c : chunkCases()) {
    SCOPED_TRACE(c.name);
    for (const std::string& chunk : c.writes) {
      ASSERT_TRUE(m_peer.writeAll(chunk));
      // Gives the connection a chance to read the chunks separately.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    delivered += c.expected.size();
    ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->packageCountLocked() >= delivered; }));
    const std::vector<std::string> packages = m_manager->packages();
    ASSERT_EQ(packages.size(), delivered);
    const std::vector<std::string> got(packages.end() - c.expected.size(), packages.end());
    EXPECT_EQ(got, c.expected);
  }
  // No case may cause a disconnect.
  EXPECT_TRUE(m_manager->disconnects().empty());
}

TEST_F(LiveConnection, UndecodableFrameIsDroppedAndTheConnectionStaysOpen) {
  startAndWaitConnected();
  // withMethod(0, 7) marks the frame as method 7, which cannot be decoded; it must be dropped
  // without closing while the frame written right after it is still delivered.
  const std::string method7 = Testing::dataFrame(std::string("\x05\0\0\0hello", 9), withMethod(0, 7));
  ASSERT_TRUE(m_peer.writeAll(method7 + Testing::dataFrame("after")));
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->packageCountLocked() >= 1; }));
  EXPECT_EQ(m_manager->packages(), std::vector<std::string>{"after"});
  EXPECT_TRUE(m_connection->isConnected());
  EXPECT_TRUE(m_manager->disconnects().empty());
}

TEST_F(LiveConnection, EndpointTextsAreAddressColonPort) {
  startAndWaitConnected();
  // remoteAddress names the peer's own port, and localAddress the port the peer sees at the other
  // end.
  EXPECT_EQ(m_connection->remoteAddress(), "127.0.0.1:" + std::to_string(m_peer.port()));
  EXPECT_EQ(m_connection->localAddress(), "127.0.0.1:" + std::to_string(m_peer.peerPort()));
}

// ---- heartbeats and receive time-out -------------------------------------------

TEST_F(LiveConnection, FirstHeartbeatGoesOutRightAfterConnect) {
  // An interval far beyond the read bound: only an immediate heartbeat arrives in time.
  m_connection->setHeartbeatInterval(600);
  // The connection's own clock: std::time() may lag it by a tick at a second boundary.
  const uint32_t before = static_cast<uint32_t>(nowSeconds());
  startAndWaitConnected();
  NetPackageHeader header;
  std::string body;
  ASSERT_TRUE(m_peer.readFrame(header, body));
  const uint32_t after = static_cast<uint32_t>(nowSeconds());
  // The first frame is a heartbeat: a 10-byte header with no flags, stamped between the two clock
  // readings.
  EXPECT_EQ(header.length, 10u);
  EXPECT_EQ(header.type, kHeartbeatType);
  EXPECT_EQ(header.flags, 0);
  EXPECT_GE(header.timestamp, before);
  EXPECT_LE(header.timestamp, after);
}

TEST_F(LiveConnection, HeartbeatsRepeatEveryInterval) {
  m_connection->setHeartbeatIntervalMs(30);
  startAndWaitConnected();
  // Five heartbeats at a 30 ms interval must arrive, each with an empty body.
  for (int i = 0; i < 5; ++i) {
    NetPackageHeader header;
    std::string body;
    ASSERT_TRUE(m_peer.readFrame(header, body)) << "heartbeat " << i;
    EXPECT_EQ(header.type, kHeartbeatType);
    EXPECT_TRUE(body.empty());
  }
}

TEST_F(LiveConnection, SilentPeerIsDroppedWithTimeOutOnce) {
  m_connection->setHeartbeatIntervalMs(0);
  m_connection->setTimeoutIntervalMs(200);
  startAndWaitConnected();
  // After 200 ms without incoming data the connection ends: the peer sees the socket closed and
  // the manager no longer counts the connection.
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->disconnectCountLocked() >= 1; }));
  EXPECT_TRUE(m_peer.waitClosed());
  EXPECT_FALSE(m_connection->isConnected());
  EXPECT_EQ(m_manager->connectionCount(), 0u);

  // The aborted read fails after the time-out did: still one notification.
  std::weak_ptr<NetConnection> watched = m_connection;
  m_connection.reset();
  ASSERT_TRUE(waitReleased(watched));
  const auto disconnects = m_manager->disconnects();
  ASSERT_EQ(disconnects.size(), 1u);
  // The single report carries ETIMEDOUT in the system category.
  EXPECT_EQ(disconnects[0].value(), ETIMEDOUT);
  EXPECT_EQ(disconnects[0].category(), boost::system::system_category());
}

TEST_F(LiveConnection, PeerHeartbeatsKeepTheConnectionOpen) {
  m_connection->setHeartbeatIntervalMs(0);
  m_connection->setTimeoutIntervalMs(600);
  startAndWaitConnected();
  // Well over two time-out intervals of heartbeats.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(m_peer.writeAll(Testing::heartbeatFrame()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Incoming heartbeats keep the time-out from firing but are never handed to the manager as
  // packages.
  EXPECT_TRUE(m_manager->disconnects().empty());
  EXPECT_TRUE(m_manager->packages().empty());
  EXPECT_TRUE(m_connection->isConnected());
  // Once they stop, the time-out applies again.
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->disconnectCountLocked() >= 1; }));
  EXPECT_EQ(m_manager->disconnects()[0].value(), ETIMEDOUT);
}

TEST_F(LiveConnection, PeerClosingIsReportedOnce) {
  m_connection->setHeartbeatIntervalMs(20);
  startAndWaitConnected();
  // Resetting the raw socket closes the peer side.
  m_peer.reset();
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->disconnectCountLocked() >= 1; }));
  std::weak_ptr<NetConnection> watched = m_connection;
  m_connection.reset();
  ASSERT_TRUE(waitReleased(watched));
  EXPECT_EQ(m_manager->disconnects().size(), 1u);
  // A nonzero error code is reported, and only once even after every handler has finished.
  EXPECT_TRUE(m_manager->disconnects()[0]);
}

// ---- pausing the reader ---------------------------------------------------------

// Pauses the connection from inside its first onPackage, as a receiver that
// falls behind does.
class PausingManager : public RecordingManager {
 public:
  // Records the package first, then pauses on the first call only: exchange(false) lets exactly
  // one call through, although onPackage runs on the I/O thread while the test thread reads.
  void onPackage(const char* message, int length, const std::shared_ptr<NetConnection>& connection) override {
    RecordingManager::onPackage(message, length, connection);
    if (m_pauseNext.exchange(false)) connection->pauseReading();
  }

 private:
  std::atomic<bool> m_pauseNext{true};
};

bool waitPaused(const NetConnection& connection) {
  // Polls for up to about 10 seconds, as waitReleased does.
  for (int i = 0; i < 2000 && !connection.isReadingPaused(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return connection.isReadingPaused();
}

// Reads `count` frames from the peer and says whether all were heartbeats.
bool heartbeatsArrive(const RawSocket& peer, int count) {
  // Any read failure or a frame of another type ends the check with false.
  for (int i = 0; i < count; ++i) {
    NetPackageHeader header;
    std::string body;
    if (!peer.readFrame(header, body) || header.type != kHeartbeatType) return false;
  }
  return true;
}

TEST_F(LiveConnection, PausingInOnPackageHoldsTheRestBackUntilResumed) {
  auto manager = std::make_shared<PausingManager>();
  m_connection->setManager(manager);
  m_connection->setHeartbeatIntervalMs(20);
  startInStrand(m_connection);
  // Three frames in one write: the two behind the pausing one are already read.
  ASSERT_TRUE(
      m_peer.writeAll(Testing::dataFrame("one") + Testing::dataFrame("two") + Testing::dataFrame("three")));
  ASSERT_TRUE(manager->waitUntil([&] { return manager->packageCountLocked() >= 1; }));
  ASSERT_TRUE(waitPaused(*m_connection));
  // This frame arrives while paused and must not be delivered until resumeReading.
  ASSERT_TRUE(m_peer.writeAll(Testing::dataFrame("four")));
  // Time passes while paused, measured by the connection's own heartbeats.
  ASSERT_TRUE(heartbeatsArrive(m_peer, 5));
  // After five 20 ms heartbeats only the pausing frame has been delivered; two and three arrived
  // in the same write but are held back.
  EXPECT_EQ(manager->packages(), std::vector<std::string>{"one"});

  m_connection->resumeReading();
  ASSERT_TRUE(manager->waitUntil([&] { return manager->packageCountLocked() >= 4; }));
  // On resume the held frames come out first, in order, followed by the one written during the
  // pause.
  EXPECT_EQ(manager->packages(), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_FALSE(m_connection->isReadingPaused());
  // Reading goes on after the frames that waited.
  ASSERT_TRUE(m_peer.writeAll(Testing::dataFrame("five")));
  ASSERT_TRUE(manager->waitUntil([&] { return manager->packageCountLocked() >= 5; }));
  EXPECT_TRUE(manager->disconnects().empty());
}

TEST_F(LiveConnection, PausedConnectionKeepsHeartbeatingAndIsNotTimedOut) {
  m_connection->setHeartbeatIntervalMs(30);
  m_connection->setTimeoutIntervalMs(200);
  startAndWaitConnected();
  m_connection->pauseReading();
  ASSERT_TRUE(waitPaused(*m_connection));
  ASSERT_TRUE(m_peer.writeAll(Testing::dataFrame("held")));
  // Fifteen heartbeat intervals: more than twice the receive time-out.
  ASSERT_TRUE(heartbeatsArrive(m_peer, 15));
  // While paused, neither a time-out nor a delivery happens, and the connection stays open.
  EXPECT_TRUE(m_manager->disconnects().empty());
  EXPECT_TRUE(m_manager->packages().empty());
  EXPECT_TRUE(m_connection->isConnected());

  m_connection->resumeReading();
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->packageCountLocked() >= 1; }));
  EXPECT_EQ(m_manager->packages(), std::vector<std::string>{"held"});
  // Reading again, a silent peer is timed out as before.
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->disconnectCountLocked() >= 1; }));
  EXPECT_EQ(m_manager->disconnects()[0].value(), ETIMEDOUT);
}

// Paused from onPackage, no read is in flight: only a failing heartbeat
// write can tell that the peer went away.
TEST_F(LiveConnection, PeerGoneWhilePausedIsNoticedByAHeartbeatAndReportedOnce) {
  auto manager = std::make_shared<PausingManager>();
  m_connection->setManager(manager);
  m_connection->setHeartbeatIntervalMs(20);
  m_connection->setTimeoutIntervalMs(0);
  startInStrand(m_connection);
  ASSERT_TRUE(m_peer.writeAll(Testing::dataFrame("last")));
  ASSERT_TRUE(manager->waitUntil([&] { return manager->packageCountLocked() >= 1; }));
  ASSERT_TRUE(waitPaused(*m_connection));
  m_peer.reset();
  ASSERT_TRUE(manager->waitUntil([&] { return manager->disconnectCountLocked() >= 1; }));
  EXPECT_FALSE(m_connection->isConnected());
  // Resuming a closed connection starts nothing.
  m_connection->resumeReading();
  std::weak_ptr<NetConnection> watched = m_connection;
  m_connection.reset();
  ASSERT_TRUE(waitReleased(watched));
  // Exactly one disconnect and no further packages, even after resuming the closed connection and
  // releasing every handler.
  EXPECT_EQ(manager->disconnects().size(), 1u);
  EXPECT_EQ(manager->packages(), std::vector<std::string>{"last"});
}

// ---- sending ----------------------------------------------------------------

// Every sender's records arrive intact and in its order, however the
// senders' frames interleave and are batched into writes.
TEST_F(LiveConnection, ConcurrentSendersKeepEveryRecordIntactAndOrdered) {
  constexpr int kSenders = 4;
  constexpr int kRecords = 300;
  m_connection->setHeartbeatIntervalMs(0);
  startAndWaitConnected();

  // A record is 7 header bytes and a payload: byte 0 the sender, bytes 1 to 4 the sequence number
  // and bytes 5 and 6 the payload size, both in host order, then payload bytes all equal to 'a' +
  // sender. The payload length (seq * 37) % 3000 varies per record; seq 100 gives 700 bytes, 707
  // in all.
  auto record = [](int sender, int seq) {
    std::string bytes(7 + (seq * 37) % 3000, static_cast<char>('a' + sender));
    bytes[0] = static_cast<char>(sender);
    std::memcpy(&bytes[1], &seq, 4);
    const uint16_t size = static_cast<uint16_t>(bytes.size() - 7);
    std::memcpy(&bytes[5], &size, 2);
    return bytes;
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int seq = 0; seq < kRecords; ++seq) {
        const std::string bytes = record(s, seq);
        // sendDataAsync writes the bytes as they are, with no frame header, so the peer reads
        // records straight off the stream.
        EXPECT_TRUE(m_connection->sendDataAsync(bytes.data(), static_cast<int>(bytes.size())));
      }
    });
  }
  for (auto& t : senders) t.join();

  std::vector<int> next(kSenders, 0);
  for (int i = 0; i < kSenders * kRecords; ++i) {
    char head[7];
    ASSERT_TRUE(m_peer.readExactly(head, sizeof head));
    const int sender = head[0];
    ASSERT_GE(sender, 0);
    ASSERT_LT(sender, kSenders);
    int seq;
    uint16_t size;
    std::memcpy(&seq, head + 1, 4);
    std::memcpy(&size, head + 5, 2);
    std::string payload(size, '\0');
    ASSERT_TRUE(m_peer.readExactly(&payload[0], size));
    // Each sender's records must come in sequence and match byte for byte, which fails if one
    // send's bytes were split or mixed with another's.
    ASSERT_EQ(seq, next[sender]) << "sender " << sender;
    ASSERT_EQ(std::string(head, 7) + payload, record(sender, seq));
    ++next[sender];
  }
}

TEST_F(LiveConnection, ConcurrentCompressedPackagesDecompressIntact) {
  constexpr int kSenders = 3;
  constexpr int kMessages = 100;
  m_connection->setHeartbeatIntervalMs(0);
  startAndWaitConnected();

  auto message = [](int sender, int seq) {
    // Doubling the text until it reaches 600 bytes makes each message distinct and compressible.
    std::string text = "sender " + std::to_string(sender) + " message " + std::to_string(seq) + " ";
    while (text.size() < 600) text += text;
    return text;
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      NetPackageHeader header;
      header.flags = 0x10;  // method 4
      for (int seq = 0; seq < kMessages; ++seq) {
        const std::string text = message(s, seq);
        EXPECT_TRUE(m_connection->sendPackage(header, text.data(), static_cast<int>(text.size())));
      }
    });
  }
  for (auto& t : senders) t.join();

  Compressor decompressor;
  std::map<std::string, int> seen;
  for (int i = 0; i < kSenders * kMessages; ++i) {
    NetPackageHeader header;
    std::string body;
    ASSERT_TRUE(m_peer.readFrame(header, body));
    ASSERT_EQ(compressionMethod(header.flags), 4);
    // The peer decodes as a receiver would: declaredLength gives the original size from the body,
    // and Decompress with method 4 must return exactly that many bytes.
    const int64_t declared = Compressor::declaredLength(body.data(), static_cast<int>(body.size()));
    ASSERT_GT(declared, 0);
    std::string text(static_cast<std::size_t>(declared), '\0');
    const int n = decompressor.Decompress(4, body.data(), static_cast<int>(body.size()), &text[0],
                                          static_cast<int>(text.size()));
    ASSERT_EQ(n, declared);
    // Order across senders is free, so counting each distinct text checks that every message came
    // exactly once.
    ++seen[text];
  }
  for (int s = 0; s < kSenders; ++s) {
    for (int seq = 0; seq < kMessages; ++seq) EXPECT_EQ(seen[message(s, seq)], 1);
  }
}

TEST_F(LiveConnection, SwitchesToMethodSixAfterReceivingAMethodSixFrame) {
  m_connection->setHeartbeatIntervalMs(0);
  startAndWaitConnected();
  NetPackageHeader tradingHeader;
  tradingHeader.flags = 0x10;
  const std::string request(200, 'r');

  auto sentFlags = [&] {
    EXPECT_TRUE(m_connection->sendPackage(tradingHeader, request.data(), static_cast<int>(request.size())));
    NetPackageHeader header;
    std::string body;
    EXPECT_TRUE(m_peer.readFrame(header, body));
    return header.flags;
  };
  // Before any method 6 frame arrives, the requested method 4, flags 0x10, goes out unchanged.
  EXPECT_EQ(sentFlags(), 0x10);

  Compressor compressor;
  const std::string reply(300, 'p');
  std::vector<char> body(reply.size() + 1000);
  const int bodyLength = compressor.Compress(6, reply.data(), static_cast<int>(reply.size()), body.data(),
                                             static_cast<int>(body.size()));
  ASSERT_GT(bodyLength, 0);
  // The peer sends a reply compressed with method 6; the connection must decode it and deliver the
  // original 300 bytes.
  ASSERT_TRUE(m_peer.writeAll(Testing::dataFrame(std::string(body.data(), bodyLength), withMethod(0, 6))));
  ASSERT_TRUE(m_manager->waitUntil([&] { return m_manager->packageCountLocked() >= 1; }));
  EXPECT_EQ(m_manager->packages()[0], reply);

  // After that frame, the same request goes out with method 6, flags 0x18.
  EXPECT_EQ(sentFlags(), 0x18);
}

// ---- the send queue, observed with the I/O service idle ------------------------

// Nothing runs on the service, so no write starts and the queue holds all
// that was sent.
class IdleConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopbackPair pair = Testing::makeLoopbackPair(m_io);
    m_connection = pair.connection;
    m_peer = std::move(pair.peer);
    m_connection->setManager(m_manager);
  }

  boost::asio::io_context m_io;
  std::shared_ptr<RecordingManager> m_manager = std::make_shared<RecordingManager>();
  std::shared_ptr<NetConnection> m_connection;
  RawSocket m_peer;
};

struct GrowthCase {
  std::vector<int> sends;
  int capacity;
};

TEST_F(IdleConnection, QueueGrowsByPowersOfTwoOf64KiB) {
  const std::vector<GrowthCase> cases = {
      {{70000}, 131072}, {{65536}, 65536}, {{196609}, 262144}, {{65536, 10}, 131072}, {{1, 1, 1}, 65536},
  };
  for (const GrowthCase& c : cases) {
    boost::asio::io_context io;
    LoopbackPair pair = Testing::makeLoopbackPair(io);
    // start is called directly on this thread because this local io_context is never run.
    pair.connection->start();
    int queued = 0;
    for (int size : c.sends) {
      const std::string bytes(static_cast<std::size_t>(size), 'q');
      ASSERT_TRUE(pair.connection->sendDataAsync(bytes.data(), size));
      queued += size;
    }
    EXPECT_EQ(pair.connection->waitingCapacity(), c.capacity) << "first send " << c.sends[0];
    EXPECT_EQ(pair.connection->waitingLength(), queued);
  }
}

TEST(QueueCapacity, IsTheSmallestPowerOfTwoMultipleOf64KiB) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {1, 65536},       {65536, 65536},   {65537, 131072},        {70000, 131072},        {131072, 131072},
      {196609, 262144}, {262144, 262144}, {268435455, 268435456}, {268435456, 268435456},
  };
  for (const auto& [hope, capacity] : cases) {
    EXPECT_EQ(NetConnection::queueCapacityFor(hope), capacity) << hope;
  }
}

TEST_F(IdleConnection, QueueBeyondTheLimitIsEmptiedAndReportedOnce) {
  m_connection->start();
  const std::string small(100, 's');
  ASSERT_TRUE(m_connection->sendDataAsync(small.data(), 100));

  // Never copied: the limit is checked first, so the block stays untouched.
  const int oversized = static_cast<int>(NetConnection::kQueueLimit) - 99;
  std::unique_ptr<char[]> big(new char[static_cast<std::size_t>(oversized)]);
  EXPECT_FALSE(m_connection->sendDataAsync(big.get(), oversized));
  // The refusal empties the queue, including the 100 bytes already in it.
  EXPECT_EQ(m_connection->waitingLength(), 0);
  // A second failure before the first one is handled.
  ASSERT_TRUE(m_connection->sendDataAsync(small.data(), 100));
  // Nothing has run on the service yet, so the small send is still accepted and the second
  // overflow fails again, yet only one report may follow.
  EXPECT_FALSE(m_connection->sendDataAsync(big.get(), oversized));

  std::weak_ptr<NetConnection> watched = m_connection;
  m_connection.reset();
  // Runs until every handler of the connection is done.
  m_io.run_for(std::chrono::seconds(10));
  EXPECT_TRUE(watched.expired());
  const auto disconnects = m_manager->disconnects();
  // One ENOBUFS report in the system category, and the peer sees the socket closed.
  ASSERT_EQ(disconnects.size(), 1u);
  EXPECT_EQ(disconnects[0].value(), ENOBUFS);
  EXPECT_EQ(disconnects[0].category(), boost::system::system_category());
  EXPECT_TRUE(m_peer.waitClosed());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC predefines these macros under AddressSanitizer or ThreadSanitizer, whose reservations would
// not fit the address-space cap below.
#define NET_SANITIZED_BUILD 1
#endif

// Runs in a child process whose address space is capped, so that growing the
// queue fails. The sender gets false at once and the connection reports
// ENOBUFS, as when the limit is exceeded.
[[maybe_unused]] void sendWithoutMemory() {
  boost::asio::io_context io;
  auto manager = std::make_shared<RecordingManager>();
  LoopbackPair pair = Testing::makeLoopbackPair(io);
  pair.connection->setManager(manager);
  pair.connection->start();
  const int size = 128 * 1024 * 1024;
  std::unique_ptr<char[]> data(new char[size]);  // reserved, never touched

  // The first field of /proc/self/statm is the total program size in pages; the cap allows that
  // plus 64 MiB, so the 128 MiB block already reserved cannot also be copied into a queue.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
  const rlimit limit{cap, cap};
  // Exit code 2 marks a failed setrlimit, distinct from the failure code 1 used below.
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);

  // Holding 128 MiB in the queue needs more than the 64 MiB headroom, so the send must fail and
  // leave the queue empty.
  const bool queued = pair.connection->sendDataAsync(data.get(), size);
  const int queuedBytes = pair.connection->waitingLength();
  io.run_for(std::chrono::seconds(10));
  const auto disconnects = manager->disconnects();
  const bool reported = disconnects.size() == 1 && disconnects[0].value() == ENOBUFS;
  // Exits 0 only if the send was refused, nothing stayed queued and exactly one ENOBUFS was
  // reported.
  std::exit(!queued && queuedBytes == 0 && reported ? 0 : 1);
}

TEST(NetConnectionMemory, FailedQueueGrowthIsRefusedAndReported) {
#ifdef NET_SANITIZED_BUILD
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
  // EXPECT_EXIT runs the function in a child process, so the address-space cap never reaches the
  // test runner.
  EXPECT_EXIT(sendWithoutMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

struct SendCase {
  const char* name;
  bool start;
  bool close;
  bool nullData;
  int length;
  bool result;
};

TEST_F(IdleConnection, SendDataAsyncResults) {
  // Null data and zero or negative lengths are accepted while connected but queue nothing; a
  // connection never started or already closed refuses the send.
  const std::vector<SendCase> cases = {
      {"null data while connected", true, false, true, 5, true},
      {"empty data while connected", true, false, false, 0, true},
      {"negative length while connected", true, false, false, -3, true},
      {"data while connected", true, false, false, 5, true},
      {"never started", false, false, false, 5, false},
      {"closed", true, true, false, 5, false},
  };
  const char data[] = "hello";
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    LoopbackPair pair = Testing::makeLoopbackPair(io);
    if (c.start) pair.connection->start();
    if (c.close) pair.connection->close();
    EXPECT_EQ(pair.connection->sendDataAsync(c.nullData ? nullptr : data, c.length), c.result);
    // The expected queue length is the sent length only when the data is non-null and the length
    // positive, and 0 otherwise.
    EXPECT_EQ(pair.connection->waitingLength(), c.result && !c.nullData && c.length > 0 ? c.length : 0);
  }
}

}  // namespace
}  // namespace Veko::Base::Rpc
