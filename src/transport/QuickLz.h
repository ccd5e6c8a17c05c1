#pragma once
// QuickLZ level 1 blocks (compression method 4). Both halves keep their hash
// table between calls only to avoid clearing it: every block starts from a
// table with no position in any entry, so the output depends on the input
// alone and matches what peers produce byte for byte.
//
// Block: a 3-byte header (uncompressed size below 216) or a 9-byte one, then
// either the stored input or control words and the items they describe.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Veko::Base::Rpc {

struct QuickLzHeader {
  bool compressed = false;
  int headerLength = 0;
  uint32_t blockLength = 0;  // header included
  uint32_t size = 0;         // uncompressed
};

// Reads and checks a block header: flag byte 0x44..0x47, block length between
// the header length and `available`. False for anything else.
bool readQuickLzHeader(const char* block, size_t available, QuickLzHeader& header);

// A hash table whose entries count as empty unless they were set during the
// current block. Entries carry a stamp (block base + position); starting a
// block moves the base past every stamp of the previous one.
template <typename Entry>
class QuickLzTable {
 public:
  static constexpr int kSize = 4096;

  // Returns the base of the new block's stamps.
  uint32_t beginBlock(size_t length) {
    if (length >= UINT32_MAX - m_next) {
      m_entries.fill(Entry{});
      m_next = 1;
    }
    const uint32_t base = m_next;
    m_next = base + static_cast<uint32_t>(length) + 1;
    return base;
  }
  Entry* entries() { return m_entries.data(); }

 private:
  std::array<Entry, kSize> m_entries{};
  uint32_t m_next = 1;
};

class QuickLzCompressor {
 public:
  // Longest block compress() can produce for n input bytes.
  static constexpr size_t maxBlockLength(size_t n) { return n + n / 7 + 16; }

  // Compresses n (>= 1) bytes into one block at dst. Returns the block length,
  // or -1 when n is 0 or the block would not fit in dstCap bytes.
  int64_t compress(const char* src, size_t n, char* dst, size_t dstCap);

 private:
  struct Entry {
    uint32_t cache = 0;  // the four input bytes at the position
    uint32_t stamp = 0;
  };
  QuickLzTable<Entry> m_table;
};

class QuickLzDecompressor {
 public:
  // Decompresses the block at `block` (blockAvailable bytes readable) into
  // dst. Returns the uncompressed size, or -1 for a malformed block, one that
  // declares more than dstCap bytes, or one that would read or copy outside
  // its bounds.
  int64_t decompress(const char* block, size_t blockAvailable, char* dst, size_t dstCap);

 private:
  struct Entry {
    uint32_t stamp = 0;
  };
  QuickLzTable<Entry> m_table;
};

}  // namespace Veko::Base::Rpc
