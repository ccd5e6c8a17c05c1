/*
 * Checks the wire framing layer: the 10-byte big-endian header, heartbeat frames, the per-message
 * statistics key, data frames with optional compression, and reassembly of frames from an
 * arbitrarily split byte stream with ReceiveBuffer. DataFrames pairs a sending and a receiving
 * Compressor, each with its own FlowStats, and shares one UnpackScratch, so each test builds
 * frames with buildDataFrame and feeds them back through unpackDataFrame. The compression method
 * sits in flag bits 2 to 4: method << 2 builds the flags, and 0x10, 0x14, 0x18 and 0x1c stand for
 * methods 4, 5, 6 and 7. ReceiveBuffer tests append bytes and then drain whole packages with
 * getPackage until it reports none.
 */
#include "transport/Frame.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace Veko::Base::Rpc {
namespace {

using Bytes = std::vector<char>;

// Builds n bytes of repeating text whose first four bytes are key, 0, 0, 0, so statisticsKey reads
// back exactly key; for n = 600 and key 7 the key is 7.
Bytes textMessage(size_t n, char key = 1) {
  static const std::string kText = "BROKER01 ACCOUNT0012345 600000 SH limit buy 100 @ 10.25; ";
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = kText[i % kText.size()];
  if (n >= 4) {
    out[0] = key;
    out[1] = out[2] = out[3] = 0;
  }
  return out;
}

// Serializes a header with writeHeader into a fresh kHeaderSize buffer, giving the exact bytes a
// frame starts with.
Bytes headerBytes(uint32_t length, uint32_t timestamp = 0, uint8_t type = 0, uint8_t flags = 0) {
  Bytes out(kHeaderSize);
  writeHeader(NetPackageHeader{length, timestamp, type, flags}, out.data());
  return out;
}

TEST(NetPackageHeader, WireLayoutIsBigEndian) {
  // Each field is written most significant byte first: length, then timestamp, then one byte each
  // for type and flags, ten bytes in all.
  const Bytes wire = headerBytes(0x0102030a, 0xa1b2c3d4, 0x7f, 0x18);
  const Bytes expected = {0x01,
                          0x02,
                          0x03,
                          0x0a,
                          static_cast<char>(0xa1),
                          static_cast<char>(0xb2),
                          static_cast<char>(0xc3),
                          static_cast<char>(0xd4),
                          0x7f,
                          0x18};
  EXPECT_EQ(wire, expected);

  // Three junk bytes before the header check that parseHeader reads at the given offset; the
  // expected 13 is that offset 3 plus the 10 header bytes.
  Bytes buffer(3, 'x');
  buffer.insert(buffer.end(), wire.begin(), wire.end());
  NetPackageHeader parsed;
  EXPECT_EQ(parseHeader(buffer.data(), 3, parsed), 13);
  EXPECT_EQ(parsed.length, 0x0102030au);
  EXPECT_EQ(parsed.timestamp, 0xa1b2c3d4u);
  EXPECT_EQ(parsed.type, 0x7f);
  EXPECT_EQ(parsed.flags, 0x18);
}

TEST(Frame, HeartbeatFrame) {
  const auto frame = buildHeartbeatFrame(1700000000u);
  // A heartbeat is a bare header: length 10 counts only the header, with kHeartbeatType, no flags
  // and the given timestamp.
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), headerBytes(10, 1700000000u, kHeartbeatType, 0));
}

TEST(Frame, StatisticsKeyIsFirstFourBytesLittleEndian) {
  // Bytes 01 00 10 80 read little-endian give 0x80100001, which is negative as int32_t; fewer than
  // four bytes or a null pointer give 0.
  const char message[] = {0x01, 0x00, 0x10, static_cast<char>(0x80), 'x'};
  EXPECT_EQ(statisticsKey(message, 5), static_cast<int32_t>(0x80100001u));
  EXPECT_EQ(statisticsKey(message, 3), 0);
  EXPECT_EQ(statisticsKey(nullptr, 8), 0);
}

class DataFrames : public ::testing::Test {
 protected:
  // Parses the header at offset 0 and checks that its length field equals the whole frame size,
  // header included.
  NetPackageHeader parse(const Bytes& frame) {
    NetPackageHeader header;
    parseHeader(frame.data(), 0, header);
    EXPECT_EQ(header.length, frame.size());
    return header;
  }

  // Receives a built frame the way a connection does and returns the message.
  Bytes receive(const Bytes& frame, int& forcedMethod) {
    const NetPackageHeader header = parse(frame);
    const char* message = nullptr;
    int length = -1;
    // The body starts after the header and its length is the frame size minus kHeaderSize;
    // forcedMethod is passed by reference so the caller sees whether a method 6 frame switched it.
    const bool ok = unpackDataFrame(m_receiver, header, frame.data() + kHeaderSize,
                                    static_cast<int>(frame.size()) - kHeaderSize, m_scratch, message, length,
                                    m_recvStats, forcedMethod);
    EXPECT_TRUE(ok);
    // A failed unpack or a null message yields an empty vector, so a mismatch shows up in the
    // caller's comparison.
    return ok && message ? Bytes(message, message + length) : Bytes();
  }

  Compressor m_sender;
  Compressor m_receiver;
  FlowStats m_sendStats;
  FlowStats m_recvStats;
  UnpackScratch m_scratch;
};

TEST_F(DataFrames, FlagsAndMethodUnderForcedMethod) {
  struct Case {
    uint8_t callerFlags;
    int forcedMethod;
    uint8_t sentFlags;
  };
  // With forcedMethod 6 the method bits become 6 whatever the caller set, while the other bits
  // survive: 0x13 becomes 0x1b and 0x1c, method 7, becomes 0x18. With forcedMethod 0 the caller's
  // flags go out unchanged.
  const Case cases[] = {
      {0x10, 0, 0x10}, {0x10, 6, 0x18}, {0x00, 6, 0x18}, {0x04, 6, 0x18},
      {0x1c, 6, 0x18}, {0x13, 6, 0x1b}, {0x00, 0, 0x00}, {0x0c, 0, 0x0c},
  };
  const Bytes message = textMessage(600);
  for (const Case& c : cases) {
    const Bytes frame = buildDataFrame(m_sender, NetPackageHeader{0, 77, 0, c.callerFlags}, c.forcedMethod,
                                       message.data(), static_cast<int>(message.size()), m_sendStats);
    const NetPackageHeader header = parse(frame);
    EXPECT_EQ(header.flags, c.sentFlags) << int{c.callerFlags};
    EXPECT_EQ(header.timestamp, 77u);
    int forced = 0;
    EXPECT_EQ(receive(frame, forced), message) << int{c.callerFlags};
    // Receiving a frame sent with method 6 sets the receiver's forced method to 6; any other
    // method leaves it at 0.
    EXPECT_EQ(forced, compressionMethod(c.sentFlags) == 6 ? 6 : 0);
  }
}

TEST_F(DataFrames, EmptyMessageIsHeaderOnly) {
  // Length 0 yields a header-only frame whether the pointer is null or not; the flags still get
  // the forced method, so 0x11 becomes 0x19.
  for (const char* message : {static_cast<const char*>(nullptr), "abc"}) {
    const Bytes frame = buildDataFrame(m_sender, NetPackageHeader{0, 5, 3, 0x11}, 6, message, 0, m_sendStats);
    EXPECT_EQ(frame, headerBytes(10, 5, 3, 0x19));
  }
  // Empty messages leave no statistics entry.
  EXPECT_TRUE(m_sendStats.empty());
}

TEST_F(DataFrames, SendStatisticsCountRequestedCompression) {
  const Bytes keyed = textMessage(600, 7);
  const Bytes tiny = {'a', 'b'};
  // Two keyed 600-byte messages with method 4 requested accumulate under key 7; the 2-byte message
  // is counted under key 0 because it is shorter than four bytes, and the frame with flags 0 adds
  // no entry, leaving two keys.
  buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x10}, 0, keyed.data(), 600, m_sendStats);
  const Bytes second =
      buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x10}, 0, keyed.data(), 600, m_sendStats);
  buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x10}, 0, tiny.data(), 2, m_sendStats);
  buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x00}, 0, keyed.data(), 600, m_sendStats);

  ASSERT_EQ(m_sendStats.size(), 2u);
  const FlowStat& stat = m_sendStats.at(7);
  EXPECT_EQ(stat.msgID, 7);
  EXPECT_EQ(stat.cnt, 2);
  EXPECT_EQ(stat.preLen, 1200);
  // len sums the sent frame sizes, header included, and both keyed frames compress to the same
  // size, so it is twice the second one; preLen sums the two 600-byte originals to 1200.
  EXPECT_EQ(stat.len, 2.0 * second.size());
  EXPECT_LT(second.size(), 600u);
  EXPECT_EQ(m_sendStats.at(0).cnt, 1);
}

TEST_F(DataFrames, CompressionFailureFallsBackToMethodZero) {
  // Method 7 has no codec: the frame goes out uncompressed, other bits kept.
  const Bytes message = textMessage(300, 2);
  const Bytes frame =
      buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x1d}, 0, message.data(), 300, m_sendStats);
  const NetPackageHeader header = parse(frame);
  EXPECT_EQ(header.flags, 0x01);
  EXPECT_EQ(header.length, 310u);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), frame.begin() + kHeaderSize));
  EXPECT_EQ(m_sendStats.at(2).cnt, 1);
  EXPECT_EQ(m_sendStats.at(2).len, 310);
}

TEST_F(DataFrames, ReceiveStatisticsAndPassThrough) {
  const Bytes message = textMessage(600, 9);
  const Bytes compressed =
      buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x10}, 0, message.data(), 600, m_sendStats);
  const Bytes plain =
      buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0}, 0, message.data(), 600, m_sendStats);
  int forced = 0;
  EXPECT_EQ(receive(compressed, forced), message);
  EXPECT_EQ(receive(plain, forced), message);
  // Only the compressed frame is counted on receipt: one entry for key 9 whose preLen is the
  // decompressed 600 bytes and whose len is the compressed frame size; the plain frame adds
  // nothing.
  ASSERT_EQ(m_recvStats.size(), 1u);
  EXPECT_EQ(m_recvStats.at(9).cnt, 1);
  EXPECT_EQ(m_recvStats.at(9).preLen, 600);
  EXPECT_EQ(m_recvStats.at(9).len, compressed.size());

  // Method 0 hands out the body itself, without a copy.
  const char* out = nullptr;
  int length = 0;
  // The header length 610 is the 600-byte body plus the header.
  ASSERT_TRUE(unpackDataFrame(m_receiver, NetPackageHeader{610, 0, 0, 0}, plain.data() + kHeaderSize, 600,
                              m_scratch, out, length, m_recvStats, forced));
  EXPECT_EQ(out, plain.data() + kHeaderSize);
  EXPECT_EQ(length, 600);
}

TEST_F(DataFrames, UndecodableBodiesAreRefused) {
  const Bytes message = textMessage(600);
  // Flags 0x18 give a valid method 6 body whose first four bytes hold the declared length, which
  // the cases below corrupt or cut short.
  const Bytes good =
      buildDataFrame(m_sender, NetPackageHeader{0, 0, 0, 0x18}, 0, message.data(), 600, m_sendStats);
  Bytes body(good.begin() + kHeaderSize, good.end());
  Bytes huge = body;
  huge[3] = 0x7f;  // declares about 2 GiB
  Bytes zero = body;
  zero[0] = zero[1] = zero[2] = zero[3] = 0;
  struct Case {
    const char* what;
    uint8_t flags;
    Bytes body;
    int forcedAfter;
  };
  // Every case is refused and records no statistics; only the method 6 case switches the forced
  // method, even though its 20-byte body fails to decode.
  const Case cases[] = {
      {"method 7", 0x1c, body, 0},
      {"prefix cut short", 0x10, Bytes(body.begin(), body.begin() + 3), 0},
      {"huge declared length", 0x10, huge, 0},
      {"zero declared length", 0x14, zero, 0},
      {"method 6 body that fails still switches", 0x18, Bytes(body.begin(), body.begin() + 20), 6},
  };
  for (const Case& c : cases) {
    int forced = 0;
    const char* out = nullptr;
    int length = 0;
    EXPECT_FALSE(unpackDataFrame(m_receiver, NetPackageHeader{0, 0, 0, c.flags}, c.body.data(),
                                 static_cast<int>(c.body.size()), m_scratch, out, length, m_recvStats,
                                 forced))
        << c.what;
    EXPECT_EQ(forced, c.forcedAfter) << c.what;
  }
  EXPECT_TRUE(m_recvStats.empty());
}

// Bytes of [data, data + length) that are backed by memory.
size_t residentBytes(const char* data, size_t length) {
  // Rounds data down to its page, counts the pages the range touches and asks mincore for one
  // status byte per page, bit 0 meaning resident. With 4096-byte pages, data at 0x1010 and length
  // 0x2000 give first 0x1000 and (0x1010 + 0x2000 - 0x1000 + 0xfff) / 0x1000 = 3 pages. A failing
  // mincore returns SIZE_MAX, which fails the caller's bound.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(data) / page * page;
  const size_t pages = (reinterpret_cast<uintptr_t>(data) + length - first + page - 1) / page;
  std::vector<unsigned char> map(pages);
  if (mincore(reinterpret_cast<void*>(first), pages * page, map.data()) != 0) return SIZE_MAX;
  size_t resident = 0;
  for (unsigned char bit : map) resident += (bit & 1) ? page : 0;
  return resident;
}

TEST_F(DataFrames, GarbageDeclaringTheLargestLengthDoesNotTakeThatMemory) {
  // A 14-byte body that declares 64 MiB: the room is reserved, but only what
  // a decoder writes may become resident, for every method.
  Bytes body(14, '\x5a');
  // The declared length is copied in host byte order into the first four bytes, and the rest is
  // filler, so every method from 1 to 6 fails to decode it.
  const uint32_t declared = Compressor::kMaxDeclaredLength;
  std::memcpy(body.data(), &declared, 4);
  for (int method = 1; method <= 6; ++method) {
    int forced = 0;
    const char* out = nullptr;
    int length = 0;
    EXPECT_FALSE(unpackDataFrame(m_receiver, NetPackageHeader{0, 0, 0, static_cast<uint8_t>(method << 2)},
                                 body.data(), static_cast<int>(body.size()), m_scratch, out, length,
                                 m_recvStats, forced))
        << "method " << method;
    // The scratch has grown to at least the declared size, yet under 1 MiB of it may be resident
    // afterwards.
    ASSERT_GE(m_scratch.capacity(), declared);
    EXPECT_LT(residentBytes(m_scratch.room(0), m_scratch.capacity()), size_t{1} << 20) << "method " << method;
  }
  // trim releases the reserved room entirely, taking the capacity back to 0.
  m_scratch.trim();
  EXPECT_EQ(m_scratch.capacity(), 0u);
}

struct Received {
  NetPackageHeader header;
  Bytes body;
  bool nullBody;
};

// Pulls every complete package now in the buffer; a null body, as a heartbeat gives, must come
// with length 0 and is recorded as nullBody.
std::vector<Received> drain(ReceiveBuffer& buffer) {
  std::vector<Received> out;
  NetPackageHeader header;
  const char* body = nullptr;
  int length = -1;
  while (buffer.getPackage(header, body, length)) {
    out.push_back({header, body ? Bytes(body, body + length) : Bytes(), body == nullptr});
    EXPECT_EQ(body == nullptr, length == 0);
  }
  return out;
}

// Frames body behind a header whose length is the body size plus kHeaderSize, with timestamp 0 and
// no flags.
Bytes dataFrame(const Bytes& body, uint8_t type = 0) {
  Bytes frame = headerBytes(static_cast<uint32_t>(body.size() + kHeaderSize), 0, type, 0);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

TEST(ReceiveBufferTest, EverySplitOfATwoFrameStream) {
  const Bytes first = dataFrame(textMessage(37));
  const auto heartbeat = buildHeartbeatFrame(42);
  Bytes stream = first;
  stream.insert(stream.end(), heartbeat.begin(), heartbeat.end());
  const Bytes second = dataFrame(textMessage(25, 3));
  stream.insert(stream.end(), second.begin(), second.end());

  // Splitting at every offset, 0 and the full size included, puts cuts inside each header and
  // body; the two drains together must yield both data frames and the heartbeat between them, with
  // nothing left pending.
  for (size_t split = 0; split <= stream.size(); ++split) {
    ReceiveBuffer buffer;
    buffer.append(stream.data(), static_cast<int>(split));
    std::vector<Received> got = drain(buffer);
    buffer.append(stream.data() + split, static_cast<int>(stream.size() - split));
    for (Received& r : drain(buffer)) got.push_back(std::move(r));

    ASSERT_EQ(got.size(), 3u) << "split " << split;
    EXPECT_EQ(got[0].body, textMessage(37));
    EXPECT_EQ(got[1].header.type, kHeartbeatType);
    EXPECT_EQ(got[1].header.timestamp, 42u);
    EXPECT_TRUE(got[1].nullBody);
    EXPECT_EQ(got[2].body, textMessage(25, 3));
    EXPECT_EQ(buffer.pending(), 0);
  }
}

TEST(ReceiveBufferTest, ByteByByteDelivery) {
  Bytes stream;
  for (int i = 0; i < 5; ++i) {
    const Bytes frame = dataFrame(textMessage(100 + i, static_cast<char>(i)));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  ReceiveBuffer buffer;
  std::vector<Received> got;
  // Feeding one byte at a time and draining after each completes every frame only on its last
  // byte.
  for (char byte : stream) {
    buffer.append(&byte, 1);
    for (Received& r : drain(buffer)) got.push_back(std::move(r));
  }
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i].body, textMessage(100 + i, static_cast<char>(i)));
}

TEST(ReceiveBufferTest, FrameLengthLimits) {
  struct Case {
    uint32_t length;
    bool accepted;
  };
  // Lengths from 10, a bare header, up to kMaxFrameLength are accepted; below 10 or above the
  // maximum the frame is refused. Refused frames are padded to 5000 bytes, and every one of those
  // bytes must be counted as discarded with none pending.
  const Case cases[] = {
      {kMaxFrameLength, true}, {10, true}, {kMaxFrameLength + 1, false}, {9, false}, {0, false},
      {0xffffffffu, false}};
  const Bytes next = dataFrame(textMessage(20));
  for (const Case& c : cases) {
    ReceiveBuffer buffer;
    Bytes frame = headerBytes(c.length);
    frame.resize(c.accepted ? c.length : 5000, 'z');
    buffer.append(frame.data(), static_cast<int>(frame.size()));
    const std::vector<Received> got = drain(buffer);
    if (c.accepted) {
      ASSERT_EQ(got.size(), 1u) << c.length;
      EXPECT_EQ(got[0].body.size(), c.length - kHeaderSize);
    } else {
      EXPECT_TRUE(got.empty()) << c.length;
      EXPECT_EQ(buffer.pending(), 0) << c.length;
      EXPECT_EQ(buffer.discarded(), frame.size()) << c.length;
    }
    // Whatever came before, the next bytes start a new frame.
    buffer.append(next.data(), static_cast<int>(next.size()));
    EXPECT_EQ(drain(buffer).size(), 1u) << c.length;
  }
}

TEST(ReceiveBufferTest, GrowsForLargeFramesAndNeverShrinks) {
  ReceiveBuffer buffer;
  // The buffer starts at 64 KiB; a 200010-byte frame fed in two halves makes it grow to hold the
  // whole frame, and a later small frame leaves that grown capacity in place.
  EXPECT_EQ(buffer.capacity(), 65536);
  const Bytes big = dataFrame(textMessage(200000));
  const int half = static_cast<int>(big.size() / 2);
  buffer.append(big.data(), half);
  EXPECT_TRUE(drain(buffer).empty());
  buffer.append(big.data() + half, static_cast<int>(big.size()) - half);
  ASSERT_EQ(drain(buffer).size(), 1u);
  const int grown = buffer.capacity();
  EXPECT_GE(grown, static_cast<int>(big.size()));
  const Bytes small = dataFrame(textMessage(10));
  buffer.append(small.data(), static_cast<int>(small.size()));
  EXPECT_EQ(drain(buffer).size(), 1u);
  EXPECT_EQ(buffer.capacity(), grown);
}

TEST(ReceiveBufferTest, PartialFrameIsMovedToTheFront) {
  // Many frames and a trailing partial one per chunk: the buffer must not
  // grow when every chunk fits after the unread bytes move to the front.
  const Bytes frame = dataFrame(textMessage(590));
  Bytes stream;
  while (stream.size() < 40 * 65536) stream.insert(stream.end(), frame.begin(), frame.end());
  ReceiveBuffer buffer;
  const size_t chunk = 65536 / 2;
  size_t delivered = 0;
  size_t fed = 0;
  for (; fed + chunk <= stream.size(); fed += chunk) {
    buffer.append(stream.data() + fed, static_cast<int>(chunk));
    for (const Received& r : drain(buffer)) {
      EXPECT_EQ(r.body, textMessage(590));
      ++delivered;
    }
  }
  EXPECT_EQ(buffer.capacity(), 65536);
  EXPECT_EQ(delivered, fed / frame.size());
}

}  // namespace
}  // namespace Veko::Base::Rpc
