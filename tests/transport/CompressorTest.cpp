/*
 * Exercises `Compressor::Compress`, `Decompress` and `declaredLength` over methods 0 to 7 and -1.
 * Helpers build random, repeated-text, order-shaped and all-zero inputs. Each input is compressed
 * with the room a sender gives, then decompressed into a buffer sized by the body's 4-byte
 * little-endian length prefix. The tests cover round trips for methods 1 to 6, independence of
 * method 1 bodies, the method 4 block header, undefined methods, outputs that do not fit and
 * declared-length limits. Cut or damaged bodies are checked to never report more bytes than the
 * output holds.
 */
#include "transport/Compressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Veko::Base::Rpc {
namespace {

using Bytes = std::vector<char>;

// The same seed always gives the same bytes; the cast to `char` keeps only the low 8 bits of each
// draw.
Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (char& b : out) b = static_cast<char>(random());
  return out;
}

// Repeats one JSON line cyclically, giving long repeats that compress well; for example,
// `textBytes(100)` is one full line plus the start of the next.
Bytes textBytes(size_t n) {
  static const std::string kLine =
      "{\"order\":{\"symbol\":\"600000\",\"price\":\"10.25\",\"volume\":\"100\"}}\n";
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = kLine[i % kLine.size()];
  return out;
}

// A message shaped like an order insert: a short header, a small record with
// texts padded by zeros.
Bytes orderLikeMessage() {
  // 600 zero bytes with a 1 at offset 0 and six texts at offsets 40, 104, 168, 232, 296 and 360,
  // each padded by zeros to 64 bytes.
  Bytes out(600, 0);
  out[0] = 1;
  const std::string fields[] = {"BROKER01", "ACCOUNT0012345", "600000", "SH", "20260101", "ORD-000042"};
  size_t at = 40;
  for (const std::string& f : fields) {
    std::memcpy(out.data() + at, f.data(), f.size());
    at += 64;
  }
  return out;
}

// Reads the first four bytes little-endian; for example, 0x58, 0x02, 0, 0 gives 600.
uint32_t prefixOf(const Bytes& body) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(body[i])} << (8 * i);
  return v;
}

// Compresses with the room a sender gives: message length + 990.
Bytes compressAsSender(Compressor& compressor, int method, const Bytes& message) {
  Bytes body(message.size() + 990);
  const int n = compressor.Compress(method, message.data(), static_cast<int>(message.size()), body.data(),
                                    static_cast<int>(body.size()));
  // A failed compress leaves an empty body, which the tests then reject with
  // `ASSERT_FALSE(body.empty())`.
  body.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return body;
}

// Decompresses into a buffer of exactly the declared length.
int decompressDeclared(Compressor& compressor, int method, const Bytes& body, Bytes& out) {
  const int64_t declared = Compressor::declaredLength(body.data(), static_cast<int>(body.size()));
  // A declared length that `declaredLength` refuses stops here, before any buffer is sized from
  // it.
  if (declared < 0) return -1;
  out.assign(static_cast<size_t>(declared), 0);
  Bytes in(body);  // exact-size copy so overreads show under AddressSanitizer
  return compressor.Decompress(method, in.data(), static_cast<int>(in.size()), out.data(),
                               static_cast<int>(out.size()));
}

struct Input {
  const char* name;
  Bytes bytes;
};

std::vector<Input> inputs() {
  return {{"one byte", Bytes{'x'}},
          {"order-like message", orderLikeMessage()},
          {"text", textBytes(65536)},
          {"random", randomBytes(10000, 1)},
          {"zeros", Bytes(1000, 0)}};
}

TEST(Compressor, EveryMethodRoundTrips) {
  Compressor sender;
  Compressor receiver;
  for (const Input& input : inputs()) {
    // Method 0 is a plain copy and is tested on its own below.
    for (int method = 1; method <= 6; ++method) {
      const Bytes body = compressAsSender(sender, method, input.bytes);
      ASSERT_FALSE(body.empty()) << input.name << " method " << method;
      // Every method writes the uncompressed size as the body's first four bytes.
      EXPECT_EQ(prefixOf(body), input.bytes.size());
      Bytes out;
      ASSERT_EQ(decompressDeclared(receiver, method, body, out), static_cast<int>(input.bytes.size()))
          << input.name << " method " << method;
      EXPECT_EQ(out, input.bytes) << input.name << " method " << method;
    }
  }
}

TEST(Compressor, StreamMethodIsResetAfterEveryMessage) {
  // Each method 1 body must stand alone: a receiver that missed the first
  // message still decodes the second.
  Compressor sender;
  const Bytes first = textBytes(3000);
  const Bytes second = orderLikeMessage();
  // Both bodies come from one sender in order. The receiver decodes the second body first, which
  // works only if method 1 resets its state after each message.
  const Bytes firstBody = compressAsSender(sender, 1, first);
  const Bytes secondBody = compressAsSender(sender, 1, second);
  Compressor lateReceiver;
  Bytes out;
  ASSERT_EQ(decompressDeclared(lateReceiver, 1, secondBody, out), static_cast<int>(second.size()));
  EXPECT_EQ(out, second);
  ASSERT_EQ(decompressDeclared(lateReceiver, 1, firstBody, out), static_cast<int>(first.size()));
  EXPECT_EQ(out, first);
}

TEST(Compressor, QuickLzHeaderKinds) {
  struct Case {
    const char* what;
    Bytes message;
    unsigned char flag;
    int headerLength;
  };
  const Case cases[] = {
      {"100 text bytes", textBytes(100), 0x45, 3},        {"100 random bytes", randomBytes(100, 2), 0x44, 3},
      {"215 text bytes", textBytes(215), 0x45, 3},        {"216 text bytes", textBytes(216), 0x47, 9},
      {"216 random bytes", randomBytes(216, 3), 0x46, 9},
  };
  Compressor compressor;
  for (const Case& c : cases) {
    const Bytes body = compressAsSender(compressor, 4, c.message);
    // The body must be longer than the prefix plus the header, so the flag and length reads below
    // stay inside it.
    ASSERT_GT(body.size(), 4u + c.headerLength) << c.what;
    EXPECT_EQ(static_cast<unsigned char>(body[4]), c.flag) << c.what;
    // A 3-byte header stores the block length in one byte at offset 5; a 9-byte header stores it
    // in four little-endian bytes at offsets 5 to 8.
    const uint32_t blockLength = c.headerLength == 3 ? static_cast<unsigned char>(body[5])
                                                     : prefixOf(Bytes(body.begin() + 5, body.begin() + 9));
    // The block length counts from offset 4, where the flag is, to the end of the body.
    EXPECT_EQ(blockLength + 4, body.size()) << c.what;
  }
}

TEST(Compressor, RandomInputIsStoredByQuickLz) {
  Compressor compressor;
  const Bytes message = randomBytes(10000, 4);
  const Bytes body = compressAsSender(compressor, 4, message);
  // 4 prefix bytes, a 9-byte header and the 10000 raw bytes: 10013 in all, with a block length of
  // 9 + 10000 = 10009.
  ASSERT_EQ(body.size(), 4u + 10009u);
  EXPECT_EQ(prefixOf(body), 10000u);
  EXPECT_EQ(static_cast<unsigned char>(body[4]), 0x46);
  EXPECT_EQ(prefixOf(Bytes(body.begin() + 5, body.begin() + 9)), 10009u);
  // The header's last four bytes hold the uncompressed size again, and the raw input follows from
  // offset 13.
  EXPECT_EQ(prefixOf(Bytes(body.begin() + 9, body.begin() + 13)), 10000u);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), body.begin() + 13));
}

TEST(Compressor, ZerosBecomeLongMatches) {
  Compressor compressor;
  const Bytes body = compressAsSender(compressor, 4, Bytes(1000, 0));
  // Header, a control word and a few literals, then 3-byte codes of length 255.
  EXPECT_LT(body.size(), 60u);
  const std::string bytes(body.begin(), body.end());
  EXPECT_NE(bytes.find(std::string("\xff", 1)), std::string::npos);
  Bytes out;
  // The sender's own compressor decodes its body; method 4 is used on both sides.
  ASSERT_EQ(decompressDeclared(compressor, 4, body, out), 1000);
  EXPECT_EQ(out, Bytes(1000, 0));
}

TEST(Compressor, UndefinedMethodsFail) {
  Compressor compressor;
  const Bytes message = textBytes(500);
  Bytes out(2000);
  for (int method : {7, 8, -1}) {
    EXPECT_EQ(compressor.Compress(method, message.data(), 500, out.data(), 2000), -1) << method;
    // The body is valid method 6 output, so each decompress failure comes from the method number
    // alone.
    const Bytes body = compressAsSender(compressor, 6, message);
    EXPECT_EQ(compressor.Decompress(method, body.data(), static_cast<int>(body.size()), out.data(), 2000), -1)
        << method;
  }
}

TEST(Compressor, OutputThatDoesNotFitFails) {
  Compressor compressor;
  const Bytes message = randomBytes(5000, 5);
  for (int method = 1; method <= 6; ++method) {
    // Every capacity is below the 5000 random bytes, which do not shrink, so each method must
    // return -1.
    for (int capacity : {0, 3, 4, 100, 4000}) {
      Bytes out(static_cast<size_t>(capacity));
      EXPECT_EQ(compressor.Compress(method, message.data(), 5000, out.data(), capacity), -1)
          << "method " << method << " capacity " << capacity;
    }
  }
}

TEST(Compressor, DeclaredLengthLimits) {
  struct Case {
    uint32_t declared;
    int bodyLength;
    int64_t expected;
  };
  const Case cases[] = {
      {0, 4, 0},
      {600, 4, 600},
      {Compressor::kMaxDeclaredLength, 8, Compressor::kMaxDeclaredLength},
      {Compressor::kMaxDeclaredLength + 1, 8, -1},
      {0xffffffffu, 8, -1},
      {600, 3, -1},
  };
  for (const Case& c : cases) {
    Bytes body(8, 0);
    // Writes the value little-endian into the first four of the eight bytes; `bodyLength` alone
    // decides how many bytes count as present.
    for (int i = 0; i < 4; ++i) body[i] = static_cast<char>(c.declared >> (8 * i));
    EXPECT_EQ(Compressor::declaredLength(body.data(), c.bodyLength), c.expected) << c.declared;
  }
  EXPECT_EQ(Compressor::declaredLength(nullptr, 8), -1);
}

TEST(Compressor, BodyExpandingBeyondItsDeclaredLengthFails) {
  Compressor compressor;
  const Bytes message = textBytes(3000);
  for (int method = 1; method <= 6; ++method) {
    Bytes body = compressAsSender(compressor, method, message);
    // Declares 2999 bytes for a 3000-byte message, so the output buffer is one byte short and
    // decoding must fail rather than overrun.
    const uint32_t shorter = static_cast<uint32_t>(message.size() - 1);
    for (int i = 0; i < 4; ++i) body[i] = static_cast<char>(shorter >> (8 * i));
    Bytes out;
    EXPECT_EQ(decompressDeclared(compressor, method, body, out), -1) << "method " << method;
  }
}

TEST(Compressor, StreamCutShortFails) {
  Compressor compressor;
  const Bytes message = textBytes(3000);
  const Bytes body = compressAsSender(compressor, 1, message);
  // Tries every cut from the bare 4-byte prefix up to one byte short of the whole body.
  for (size_t cut = 4; cut < body.size(); ++cut) {
    Bytes out;
    EXPECT_EQ(decompressDeclared(compressor, 1, Bytes(body.begin(), body.begin() + cut), out), -1) << cut;
  }
  // The stream state survives a failed message.
  Bytes out;
  // The same compressor then decodes the full body, so the failed cuts left its method 1 state
  // usable.
  EXPECT_EQ(decompressDeclared(compressor, 1, body, out), 3000);
}

TEST(Compressor, DamagedBodiesStayInBounds) {
  Compressor sender;
  Compressor receiver;
  const Bytes message = orderLikeMessage();
  for (int method = 1; method <= 6; ++method) {
    const Bytes body = compressAsSender(sender, method, message);
    // Steps of 3 from 0 include bodies shorter than the prefix, for which the helper returns -1.
    // Only the bound on the result is checked, so either failure or a partial count is acceptable.
    for (size_t cut = 0; cut < body.size(); cut += 3) {
      Bytes out;
      const int result = decompressDeclared(receiver, method, Bytes(body.begin(), body.begin() + cut), out);
      EXPECT_LE(result, static_cast<int>(out.size())) << "method " << method << " cut " << cut;
    }
    // Flips one byte at a time with XOR 0x5a, starting after the prefix, so the declared length,
    // and with it the buffer size, stays at 600.
    for (size_t at = 4; at < body.size(); ++at) {
      Bytes damaged = body;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
      Bytes out;
      const int result = decompressDeclared(receiver, method, damaged, out);
      EXPECT_LE(result, static_cast<int>(out.size())) << "method " << method << " at " << at;
    }
  }
}

TEST(Compressor, MethodZeroCopies) {
  Compressor compressor;
  const Bytes message = textBytes(100);
  Bytes out(100);
  EXPECT_EQ(compressor.Compress(0, message.data(), 100, out.data(), 100), 100);
  EXPECT_EQ(out, message);
  // Copying 100 bytes into room for 99 fails, and decompressing into room for 50 fails in the same
  // way.
  EXPECT_EQ(compressor.Compress(0, message.data(), 100, out.data(), 99), -1);
  EXPECT_EQ(compressor.Decompress(0, message.data(), 100, out.data(), 100), 100);
  EXPECT_EQ(compressor.Decompress(0, message.data(), 100, out.data(), 50), -1);
}

}  // namespace
}  // namespace Veko::Base::Rpc
