/*
 * Compresses one buffer into one self-contained QuickLZ level 1 block, and decompresses such a
 * block with a bounds check before each read of it. The compressor walks the input and hashes the
 * low three bytes at each position into a 4096-slot table. A hit whose three bytes agree becomes a
 * match item that names the table slot; anything else becomes a literal. Control words carry one
 * bit per item and say which items are matches. The decompressor rebuilds the table from its own
 * output, inserting the same positions, so a slot named by a match resolves to the position the
 * compressor saw.
 */
#include "transport/QuickLz.h"

#include <algorithm>
#include <cstring>

namespace Veko::Base::Rpc {

namespace {

// Bits 2, 3 (level 1) and 6 of every flag byte.
constexpr uint8_t kLevelOneFlags = 0x44;
constexpr uint8_t kFlagCompressed = 0x01;
constexpr uint8_t kFlagLongHeader = 0x02;
constexpr int kShortHeaderLength = 3;
constexpr int kLongHeaderLength = 9;
constexpr size_t kShortHeaderLimit = 216;
constexpr size_t kMaxInput = 4294966895u;
constexpr size_t kMinPayload = 9;
// Each item shifts this bit one place down, so after 31 items it reaches bit 0 and the word is
// full.
constexpr uint32_t kSentinel = 0x80000000u;
constexpr int kItemsPerWord = 31;
// The longest item: a match with a third length byte.
constexpr size_t kMaxItemBytes = 3;
// Positions this close to the end are always literals: matches may read up
// to four bytes ahead of them.
constexpr size_t kLiteralTail = 10;
constexpr size_t kMaxMatch = 255;
// Lengths 3..17 are stored in the low nibble of a two-byte item as length-2 (1..15). A nibble of 0
// means a third byte holds the length, up to kMaxMatch.
constexpr size_t kShortCodeMaxMatch = 17;

using Byte = unsigned char;

// Unaligned little-endian loads; the compiler turns these into single moves.
uint32_t read32(const Byte* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}
uint64_t read64(const Byte* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}
uint32_t read24(const Byte* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
void write32(Byte* p, uint32_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
  p[2] = static_cast<Byte>(v >> 16);
  p[3] = static_cast<Byte>(v >> 24);
}
void write16(Byte* p, uint32_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}

// Only the low three bytes are hashed, so the compressor's four-byte load and the decompressor's
// read24 give the same 12-bit slot.
uint32_t hashOf(uint32_t bytes) {
  const uint32_t x = bytes & 0xffffff;
  return ((x >> 12) ^ x) & 0xfff;
}

int headerLengthFor(size_t size) {
  return size < kShortHeaderLimit ? kShortHeaderLength : kLongHeaderLength;
}

// Long header: the flag byte, then 32-bit block length and 32-bit uncompressed size. Short header:
// one byte for each.
void writeBlockHeader(Byte* dst, bool compressed, size_t blockLength, size_t size) {
  const bool longHeader = headerLengthFor(size) == kLongHeaderLength;
  dst[0] = static_cast<Byte>(kLevelOneFlags | (compressed ? kFlagCompressed : 0) |
                             (longHeader ? kFlagLongHeader : 0));
  if (longHeader) {
    write32(dst + 1, static_cast<uint32_t>(blockLength));
    write32(dst + 5, static_cast<uint32_t>(size));
  } else {
    dst[1] = static_cast<Byte>(blockLength);
    dst[2] = static_cast<Byte>(size);
  }
}

// A run of seven equal bytes around a distance-1 candidate.
bool sevenEqual(const Byte* from) {
  // Reads from[0] through from[6].
  return std::all_of(from + 1, from + 7, [from](Byte b) { return b == from[0]; });
}

// Output side of the compressor: the payload, the pending control word and
// its slot. A word is reserved only when the items it can describe are sure
// to fit, so items themselves are written unchecked.
class PayloadWriter {
 public:
  PayloadWriter(Byte* begin, Byte* end) : m_begin(begin), m_out(begin), m_end(end) {}

  // Reserves the word slot plus room for its items. A literal writes one byte per input byte and a
  // match writes at most three for at least three consumed, so the need is capped by the input
  // left. For example, 10 bytes left needs 14 bytes, and 1000 left needs 97.
  bool startWord(size_t inputLeft) {
    const size_t needed = 4 + std::min(kItemsPerWord * kMaxItemBytes, inputLeft);
    if (static_cast<size_t>(m_end - m_out) < needed) return false;
    m_wordSlot = m_out;
    m_out += 4;
    m_word = kSentinel;
    return true;
  }
  bool wordFull() const { return (m_word & 1) != 0; }
  // The first item's bit, pushed in at bit 31 and shifted 30 times, lands in bit 0. Bit 31 is set
  // again so the decompressor can tell when the items run out.
  void flushWord() { write32(m_wordSlot, (m_word >> 1) | kSentinel); }
  void finishWord() {
    while ((m_word & 1) == 0) m_word >>= 1;
    flushWord();
  }

  void literal(Byte b) {
    *m_out++ = b;
    m_word >>= 1;
  }
  void match(uint32_t code, size_t length) {
    m_word = (m_word >> 1) | kSentinel;
    if (length > kShortCodeMaxMatch) {
      write16(m_out, code);
      m_out[2] = static_cast<Byte>(length);
      m_out += 3;
    } else {
      // For example, length 5 gives nibble 3 next to the slot number in bits 4..15.
      write16(m_out, code | static_cast<uint32_t>(length - 2));
      m_out += 2;
    }
  }
  size_t written() const { return static_cast<size_t>(m_out - m_begin); }
  // Pads the payload with zeros to the minimum block payload.
  size_t finish() {
    while (written() < kMinPayload) {
      // Returns 0 when the padding has no room; compress() treats that as failure.
      if (m_out == m_end) return 0;
      *m_out++ = 0;
    }
    return written();
  }

 private:
  Byte* m_begin;
  Byte* m_out;
  Byte* m_end;
  Byte* m_wordSlot = nullptr;
  uint32_t m_word = kSentinel;
};

// Copies a match forward byte by byte in effect: with a distance below the
// length the source overlaps what is being written. Copies whole words when
// the distance allows and the output has room for the overshoot.
void copyMatch(Byte* to, const Byte* from, size_t length, size_t room) {
  // Whole-word copies can write up to 7 bytes past length, hence the room check. A distance of at
  // least 8 means each chunk's source bytes were already final before that chunk is written.
  if (static_cast<size_t>(to - from) >= 8 && length + 8 <= room) {
    for (size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    return;
  }
  for (size_t i = 0; i < length; ++i) to[i] = from[i];
}

}  // namespace

bool readQuickLzHeader(const char* block, size_t available, QuickLzHeader& header) {
  const auto* in = reinterpret_cast<const Byte*>(block);
  // Three bytes are needed before in[1] and in[2] can be read, and the top six flag bits must be
  // those of level 1.
  if (available < static_cast<size_t>(kShortHeaderLength) || (in[0] & 0xfc) != kLevelOneFlags) return false;
  header.compressed = (in[0] & kFlagCompressed) != 0;
  header.headerLength = (in[0] & kFlagLongHeader) ? kLongHeaderLength : kShortHeaderLength;
  if (available < static_cast<size_t>(header.headerLength)) return false;
  if (header.headerLength == kLongHeaderLength) {
    header.blockLength = read32(in + 1);
    header.size = read32(in + 5);
  } else {
    header.blockLength = in[1];
    header.size = in[2];
  }
  return header.blockLength >= static_cast<uint32_t>(header.headerLength) && header.blockLength <= available;
}

// Length of the common run of a and b, at least `length`, at most `limit`.
size_t extendMatch(const Byte* a, const Byte* b, size_t length, size_t limit) {
  while (length + 8 <= limit) {
    const uint64_t diff = read64(a + length) ^ read64(b + length);
    // read64 is little-endian, so the lowest set bit gives the first differing byte. For example,
    // diff 0xff00 gives ctz 8, so one more byte matched.
    if (diff != 0) return length + static_cast<size_t>(__builtin_ctzll(diff)) / 8;
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

int64_t QuickLzCompressor::compress(const char* source, size_t n, char* destination, size_t dstCap) {
  // Sizes above kMaxInput are rejected along with 0.
  if (n == 0 || n > kMaxInput) return -1;
  const auto* src = reinterpret_cast<const Byte*>(source);
  auto* dst = reinterpret_cast<Byte*>(destination);
  const int headerLength = headerLengthFor(n);
  // Falls back to a stored block (header plus raw input) when compressing does not pay.
  const auto storeInstead = [&]() -> int64_t {
    if (dstCap < n + headerLength) return -1;
    writeBlockHeader(dst, false, n + headerLength, n);
    std::memcpy(dst + headerLength, src, n);
    return static_cast<int64_t>(n + headerLength);
  };
  if (dstCap < static_cast<size_t>(headerLength)) return -1;

  // Every stamp below base counts as empty, which makes each block's output depend on its own
  // input alone.
  const uint32_t base = m_table.beginBlock(n);
  Entry* const table = m_table.entries();
  PayloadWriter out(dst + headerLength, dst + dstCap);
  const size_t last = n - 1;
  size_t p = 0;
  size_t lits = 0;
  if (!out.startWord(n)) return -1;

  // The last kLiteralTail positions are left to the literal loop below. For example, with n = 100
  // this loop runs while p <= 89; with n <= 10 it never runs.
  while (n > kLiteralTail && p <= last - kLiteralTail) {
    if (out.wordFull()) {
      // Gives up once past half the input if the payload exceeds p minus p/32. For example, at p =
      // 3200 that means more than 3100 bytes.
      if (p > n / 2 && out.written() > p - (p >> 5)) return storeInstead();
      out.flushWord();
      if (!out.startWord(n - p)) return -1;
    }
    const uint32_t x = read32(src + p);
    const uint32_t hash = hashOf(x);
    Entry& entry = table[hash];
    const uint32_t cached = entry.cache;
    const uint32_t stamp = entry.stamp;
    // The slot is overwritten with the current position before the check, so a later lookup finds
    // the most recent position for that hash.
    entry = Entry{x, base + static_cast<uint32_t>(p)};

    // The stamp must come from this block, and the low three bytes must match; the slot's fourth
    // byte is checked separately below.
    if (stamp >= base && ((cached ^ x) & 0xffffff) == 0) {
      const size_t o = stamp - base;
      const size_t distance = p - o;
      // A distance of 2 never becomes a match. A distance of 1 does so only after at least 3
      // literals and inside a run of seven equal bytes, p-3 through p+3.
      if (distance > 2 || (distance == 1 && lits >= 3 && p > 3 && sevenEqual(src + p - 3))) {
        lits = 0;
        size_t length = 3;
        // The limit min(255, n-p-4) keeps both extendMatch's reads and the match itself at least
        // four bytes short of the input end.
        if ((cached ^ x) >> 24 == 0)
          length = extendMatch(src + o, src + p, 4, std::min(kMaxMatch, last - p - 3));
        // Positions inside the match are not hashed; the decompressor skips them the same way.
        out.match(hash << 4, length);
        p += length;
        continue;
      }
    }
    out.literal(src[p++]);
    ++lits;
  }
  // Literals only, with no table updates, matching the decompressor's tail loop.
  while (p <= last) {
    if (out.wordFull()) {
      out.flushWord();
      if (!out.startWord(n - p)) return -1;
    }
    out.literal(src[p++]);
  }
  out.finishWord();
  const size_t payload = out.finish();
  if (payload == 0) return -1;
  // The block length covers the header plus the padded payload.
  writeBlockHeader(dst, true, payload + headerLength, n);
  return static_cast<int64_t>(payload + headerLength);
}

int64_t QuickLzDecompressor::decompress(const char* block, size_t blockAvailable, char* destination,
                                        size_t dstCap) {
  QuickLzHeader header;
  // A block declaring more bytes than dstCap is rejected before anything is written.
  if (!readQuickLzHeader(block, blockAvailable, header) || header.size > dstCap) return -1;
  const auto* ip = reinterpret_cast<const Byte*>(block) + header.headerLength;
  const auto* const inEnd = reinterpret_cast<const Byte*>(block) + header.blockLength;
  auto* const dst = reinterpret_cast<Byte*>(destination);
  const size_t size = header.size;
  const auto inputLeft = [&]() { return static_cast<size_t>(inEnd - ip); };

  if (!header.compressed) {
    // A stored block copies header.size bytes and needs that many inside the block.
    if (inputLeft() < size) return -1;
    std::memcpy(dst, ip, size);
    return static_cast<int64_t>(size);
  }
  // A compressed block must declare at least one byte.
  if (size == 0) return -1;

  const uint32_t base = m_table.beginBlock(size);
  Entry* const table = m_table.entries();
  // Positions below `hashed` are in the table (or inside a match, which the
  // compressor skips as well).
  size_t hashed = 0;
  const auto insertUpTo = [&](size_t upTo) {
    for (; hashed <= upTo; ++hashed)
      table[hashOf(read24(dst + hashed))].stamp = base + static_cast<uint32_t>(hashed);
  };
  // Literals are copied in groups while this far from the end.
  const size_t literalGroupsEnd = size > kLiteralTail + 1 ? size - 1 - kLiteralTail : 0;
  size_t p = 0;
  // A value of 1 means only the sentinel is left, so the next four bytes are read as a fresh
  // control word.
  uint32_t word = 1;

  for (;;) {
    if (word == 1) {
      if (inputLeft() < 4) return -1;
      word = read32(ip);
      ip += 4;
    }
    if (word & 1) {
      word >>= 1;
      // With under three bytes left, only a two-byte item with a nonzero length nibble can be read
      // safely.
      if (inputLeft() < 3) {
        if (inputLeft() < 2 || (ip[0] & 0xf) == 0) return -1;
      }
      const uint32_t code = uint32_t{ip[0]} | (uint32_t{ip[1]} << 8);
      size_t length = code & 0xf;
      if (length != 0) {
        length += 2;
        ip += 2;
      } else {
        length = ip[2];
        ip += 3;
        // A long-form length below 3 is rejected.
        if (length < 3) return -1;
      }
      const uint32_t stamp = table[code >> 4].stamp;
      const size_t source = stamp - base;
      // The slot must have been set in this block at a position before p, and the match must end
      // within size.
      if (stamp < base || source >= p || length > size - p) return -1;
      copyMatch(dst + p, dst + source, length, size - p);
      // Inserts every position up to and including the match start, then skips the matched bytes,
      // as the compressor does.
      insertUpTo(p);
      p += length;
      hashed = p;
    } else if (p < literalGroupsEnd) {
      // Literals up to the next match bit, or up to the sentinel, or 4 when the low four bits are
      // all literals.
      const size_t count = (word & 0xf) ? static_cast<size_t>(__builtin_ctz(word)) : 4;
      if (inputLeft() >= 4) {
        // Copies four bytes even when count is smaller; the extra bytes are overwritten by later
        // output.
        std::memcpy(dst + p, ip, 4);  // p + 4 is still inside the output
      } else if (inputLeft() >= count) {
        std::memcpy(dst + p, ip, count);
      } else {
        return -1;
      }
      ip += count;
      p += count;
      word >>= count;
      // read24 needs three output bytes, so only positions up to p-3 can be hashed yet.
      if (p >= 3) insertUpTo(p - 3);
    } else {
      while (p < size) {
        if (word == 1) {
          if (inputLeft() < 4) return -1;
          // In the tail every remaining item is a literal, so the control word is skipped unread,
          // and kSentinel stands for 31 literal bits.
          ip += 4;
          word = kSentinel;
        }
        if (inputLeft() < 1) return -1;
        dst[p++] = *ip++;
        word >>= 1;
      }
      return static_cast<int64_t>(size);
    }
  }
}

}  // namespace Veko::Base::Rpc
