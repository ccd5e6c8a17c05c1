/*
 * Checks QuickLzCompressor and QuickLzDecompressor against reference blocks stored in files, and
 * checks that the decompressor stays in bounds on truncated, bit-flipped, random and hand-built
 * malformed blocks. The vectors fixture reuses one compressor and one decompressor for every
 * input, so state left by earlier blocks is exercised. The damage fixture copies each block into a
 * buffer of exactly its size. A last test checks that QuickLzTable stamps from one block read as
 * older than the next block's base.
 */
#include "transport/QuickLz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Veko::Base::Rpc {
namespace {

using Bytes = std::vector<char>;

// GATEWAY_SOURCE_DIR must be a string-literal macro supplied by the build, joined to the path by
// literal concatenation.
const std::string kVectorDir = GATEWAY_SOURCE_DIR "/tests/transport/vectors/quicklz/";

Bytes readFile(const std::string& name) {
  std::ifstream in(kVectorDir + name, std::ios::binary);
  // A missing file records a failure but still returns empty bytes, so the caller goes on and its
  // comparisons fail too.
  EXPECT_TRUE(in.good()) << "missing vector " << kVectorDir + name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// short.in / short.qlz: records of u32 little-endian length + bytes.
std::vector<Bytes> readRecords(const std::string& name) {
  const Bytes all = readFile(name);
  std::vector<Bytes> records;
  size_t at = 0;
  while (at + 4 <= all.size()) {
    uint32_t length = 0;
    // Little-endian: bytes 05 01 00 00 give 5 + (1 << 8) = 261.
    for (int i = 0; i < 4; ++i) length |= uint32_t{static_cast<unsigned char>(all[at + i])} << (8 * i);
    at += 4;
    // A length that runs past the file's end stops parsing, as does a tail of one to three bytes;
    // either way at stays below the size and the check below reports a torn record.
    if (length > all.size() - at) break;
    records.emplace_back(all.begin() + at, all.begin() + at + length);
    at += length;
  }
  EXPECT_EQ(at, all.size()) << name << " has a torn record";
  return records;
}

Bytes compressBlock(QuickLzCompressor& compressor, const Bytes& input) {
  // The buffer is sized to the worst case for this input; a negative result from compress yields
  // an empty block, which then fails to match the expected one.
  Bytes block(QuickLzCompressor::maxBlockLength(input.size()));
  const int64_t length = compressor.compress(input.data(), input.size(), block.data(), block.size());
  block.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return block;
}

int64_t decompressBlock(QuickLzDecompressor& decompressor, const Bytes& block, Bytes& output) {
  return decompressor.decompress(block.data(), block.size(), output.data(), output.size());
}

// One compressor and one decompressor for the whole corpus: tables left over
// from earlier blocks must not change any later block.
class QuickLzVectors : public ::testing::Test {
 protected:
  void checkPair(const Bytes& input, const Bytes& expected, const std::string& label) {
    ASSERT_EQ(compressBlock(m_compressor, input), expected) << label << ": block differs";
    Bytes output(input.size());
    // The output buffer is exactly the original size, so a decompressor that writes more would be
    // caught by a sanitizer.
    ASSERT_EQ(decompressBlock(m_decompressor, expected, output), static_cast<int64_t>(input.size())) << label;
    ASSERT_EQ(output, input) << label << ": decompressed bytes differ";
  }

  QuickLzCompressor m_compressor;
  QuickLzDecompressor m_decompressor;
};

TEST_F(QuickLzVectors, NamedInputsMatchReferenceBlocks) {
  const char* names[] = {
      "zeros1000", "text_repetitive", "text_words", "json_like", "records",   "random10000",
      "runs",      "login_message",   "semi_1",     "semi_2",    "semi_3",    "semi_4",
      "semi_5",    "semi_6",          "semi_7",     "semi_8",    "giveup_05", "giveup_08",
      "giveup_10", "giveup_12",       "giveup_13",  "giveup_14", "giveup_15"};
  for (const char* name : names) {
    checkPair(readFile(std::string(name) + ".in"), readFile(std::string(name) + ".qlz"), name);
  }
}

TEST_F(QuickLzVectors, ShortInputsMatchReferenceBlocks) {
  const std::vector<Bytes> inputs = readRecords("short.in");
  const std::vector<Bytes> blocks = readRecords("short.qlz");
  // The corpus holds 900 records; checking the count first catches a misread file before any pair
  // is compared.
  ASSERT_EQ(inputs.size(), 900u);
  ASSERT_EQ(blocks.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) checkPair(inputs[i], blocks[i], "short #" + std::to_string(i));
}

// The decompressor over damaged blocks: every answer is either a failure or a
// size within the caller's buffer. Buffers are sized exactly so that an
// out-of-bounds read or write shows under AddressSanitizer.
class QuickLzDamage : public ::testing::Test {
 protected:
  int64_t decompressExact(const Bytes& block, size_t capacity) {
    // Copying into a fresh vector makes the input buffer end exactly at the block's last byte.
    std::vector<char> in(block.begin(), block.end());
    std::vector<char> out(capacity);
    const int64_t result = m_decompressor.decompress(in.data(), in.size(), out.data(), out.size());
    // -1 also satisfies this bound, so failures pass and only oversized results are flagged.
    EXPECT_LE(result, static_cast<int64_t>(capacity));
    return result;
  }

  static void setBlockLength(Bytes& block, uint32_t length) {
    // Bit 0x02 of the flag byte selects the long header, with a 4-byte little-endian length at
    // bytes 1–4; otherwise the length is the single byte 1. For example, 300 in a long header is
    // 2C 01 00 00, while a short header keeps only the low byte, 2C.
    if (block[0] & 0x02) {
      for (int i = 0; i < 4; ++i) block[1 + i] = static_cast<char>(length >> (8 * i));
    } else {
      block[1] = static_cast<char>(length);
    }
  }

  QuickLzDecompressor m_decompressor;
};

TEST_F(QuickLzDamage, TruncatedBlocksFail) {
  for (const char* name : {"login_message", "json_like", "runs", "zeros1000"}) {
    const Bytes input = readFile(std::string(name) + ".in");
    const Bytes block = readFile(std::string(name) + ".qlz");
    // Every prefix from empty up to one byte short of the whole block is tried.
    for (size_t cut = 0; cut < block.size(); ++cut) {
      Bytes prefix(block.begin(), block.begin() + cut);
      // As received: the header still claims the whole block.
      EXPECT_EQ(decompressExact(prefix, input.size()), -1) << name << " cut at " << cut;
      // A header rewritten to agree with the cut exercises the payload checks.
      if (cut >= 9) {
        // At least 9 bytes are kept, the size of a long header (flag, 4-byte length, 4-byte size),
        // so the rewrite stays inside the prefix.
        setBlockLength(prefix, static_cast<uint32_t>(cut));
        const int64_t result = decompressExact(prefix, input.size());
        // A prefix whose header agrees with its length may still decode fully, so the only
        // accepted answers are failure or the exact original size.
        EXPECT_TRUE(result == -1 || result == static_cast<int64_t>(input.size()))
            << name << " cut at " << cut;
      }
    }
  }
}

TEST_F(QuickLzDamage, FlippedBitsStayInBounds) {
  for (const char* name : {"login_message", "runs", "semi_5"}) {
    const Bytes input = readFile(std::string(name) + ".in");
    const Bytes block = readFile(std::string(name) + ".qlz");
    for (size_t at = 0; at < block.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes damaged = block;
        // Each byte gets eight separate single-bit flips; the only check is the capacity bound
        // inside decompressExact.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
        decompressExact(damaged, input.size());
      }
    }
  }
}

TEST_F(QuickLzDamage, RandomBlocksStayInBounds) {
  // The fixed seed makes all 3000 rounds reproducible.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Blocks are 9 to 208 bytes, so each round holds at least a long header.
    Bytes block(9 + random() % 200);
    for (char& b : block) b = static_cast<char>(random());
    // Only the two low flag bits vary across rounds, which covers both header lengths along with
    // the 0x44 and 0x45 forms used in the malformed cases below.
    block[0] = static_cast<char>(0x44 | (random() & 3));
    // The declared length always matches the real size, so rounds get past the length check and
    // reach the body.
    setBlockLength(block, static_cast<uint32_t>(block.size()));
    if (block[0] & 0x02) {
      // A plausible declared size keeps most rounds past the header checks.
      const uint32_t size = random() % 400;
      for (int i = 0; i < 4; ++i) block[5 + i] = static_cast<char>(size >> (8 * i));
    }
    decompressExact(block, 300);
  }
}

// Taking ints lets byte values of 0x80 and above be written without casts.
Bytes block(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST_F(QuickLzDamage, MalformedBlocksAreRefused) {
  struct Case {
    const char* what;
    Bytes block;
    size_t capacity;
  };
  // Short headers: flag, block length, size. Control word 0x80000001 makes
  // the first item a match.
  const Case cases[] = {
      {"flag byte without level bits", block({0x41, 3, 0}), 16},
      {"flag byte with bit 7", block({0xc5, 12, 1, 0, 0, 0, 0x80, 'a', 0, 0, 0, 0}), 16},
      {"block length below header", block({0x45, 2, 1, 0, 0, 0, 0x80, 'a'}), 16},
      {"block length beyond input", block({0x45, 40, 1, 0, 0, 0, 0x80, 'a'}), 16},
      {"long header cut short", block({0x47, 9, 0, 0, 0}), 16},
      {"declares more than capacity", block({0x45, 12, 20, 0, 0, 0, 0x80, 'a', 0, 0, 0, 0}), 16},
      {"huge declared size", block({0x47, 13, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0x80}), 1 << 16},
      {"stored body shorter than size", block({0x44, 6, 5, 'a', 'b', 'c'}), 16},
      {"compressed block of size zero", block({0x45, 12, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0}), 16},
      {"match before any position is set", block({0x45, 12, 6, 1, 0, 0, 0x80, 0x51, 0x00, 0, 0, 0}), 16},
      {"match code cut short", block({0x45, 8, 6, 1, 0, 0, 0x80, 0x51}), 16},
      {"long match with length below 3", block({0x45, 12, 6, 1, 0, 0, 0x80, 0x50, 0x00, 2, 0, 0}), 16},
      {"control word cut short", block({0x45, 5, 6, 1, 0}), 16},
      {"literals missing", block({0x45, 9, 20, 0, 0, 0, 0x80, 'a', 'b'}), 32},
  };
  // Each case must fail outright with its own capacity, not merely stay in bounds.
  for (const Case& c : cases) EXPECT_EQ(decompressExact(c.block, c.capacity), -1) << c.what;
}

TEST_F(QuickLzDamage, MatchPastDeclaredSizeIsRefused) {
  // 20 literals "abcabc..." then a match that would run past the size.
  QuickLzCompressor compressor;
  Bytes input(40);
  // The input is "abcabc…", forty bytes, which the compressor can encode as matches.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 3);
  const Bytes good = compressBlock(compressor, input);
  Bytes output(input.size());
  // The intact block decodes to all 40 bytes, so the refusal below comes only from the changed
  // size.
  ASSERT_EQ(decompressBlock(m_decompressor, good, output), 40);
  Bytes shrunk = good;
  shrunk[2] = 20;  // same items, smaller declared size
  // The capacity equals the new size of 20, so the decompressor has to refuse the match rather
  // than rely on running out of buffer.
  EXPECT_EQ(decompressExact(shrunk, 20), -1);
}

TEST(QuickLzTableTest, EntriesOfEarlierBlocksReadAsEmpty) {
  struct Entry {
    // Entry carries only the stamp that the test writes and reads back.
    uint32_t stamp = 0;
  };
  struct Case {
    const char* what;
    size_t firstLength;
    size_t secondLength;
  };
  const Case cases[] = {
      {"small blocks", 100, 100},
      {"stamps about to wrap", UINT32_MAX / 2, UINT32_MAX / 2},
      {"first block fills the range", UINT32_MAX - 2, 1},
  };
  for (const Case& c : cases) {
    QuickLzTable<Entry> table;
    const uint32_t first = table.beginBlock(c.firstLength);
    // This is the highest stamp block 1 can hold: with first = F and length 100 it is F + 99.
    table.entries()[7].stamp = first + static_cast<uint32_t>(c.firstLength - 1);  // last position of block 1
    const uint32_t second = table.beginBlock(c.secondLength);
    // A stamp below the new block's base is what makes the old entry read as empty.
    EXPECT_LT(table.entries()[7].stamp, second) << c.what;
    // Computed in 64 bits so a sum past UINT32_MAX shows as a failure instead of wrapping.
    EXPECT_LE(uint64_t{second} + c.secondLength, uint64_t{UINT32_MAX}) << c.what;
  }
}

}  // namespace
}  // namespace Veko::Base::Rpc
