/*
 * Compresses and decompresses byte buffers with a codec chosen by method number: 0 copies, 1 uses
 * a reused zlib deflate stream, 2 LZMA, 3 LZO1X-1, 4 QuickLZ, and 5 and 6 one-shot zlib. Every
 * non-copy result starts with a 4-byte little-endian length of the original data, which Decompress
 * reads back through declaredLength to bound its output. State owns the per-instance codec
 * objects, z_streams and scratch buffers, which are reused across calls without any lock.
 */
#include "transport/Compressor.h"

#include "transport/QuickLz.h"

#include <LzmaDec.h>
#include <LzmaEnc.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Veko::Base::Rpc {

namespace {

constexpr int kPrefixLength = 4;
constexpr int kLzmaPropsLength = LZMA_PROPS_SIZE;
constexpr int kZlibLevel = 6;
constexpr int kZlibWindowBits = 15;
constexpr int kZlibMemLevel = 8;
// The inflate stream never gets more output room than this, whatever cap the caller gives.
constexpr uInt kStreamInflateLimit = 10485760;
// The persistent deflate stream gets room for the input plus this much.
constexpr uInt kStreamDeflateSlack = 100;

// Writes the length least significant byte first: 300 becomes 2C 01 00 00.
void writePrefix(char* dst, uint32_t length) {
  for (int i = 0; i < kPrefixLength; ++i) dst[i] = static_cast<char>(length >> (8 * i));
}

const unsigned char* bytes(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}
unsigned char* bytes(char* p) {
  return reinterpret_cast<unsigned char*>(p);
}

// Allocator hooks the LZMA SDK calls with its own context pointer, which these ignore.
void* lzmaAlloc(void*, size_t size) {
  return std::malloc(size);
}
void lzmaFree(void*, void* address) {
  std::free(address);
}
ISzAlloc g_lzmaAlloc = {lzmaAlloc, lzmaFree};

// Encoder settings used for every call; the decoder takes lc, lp, pb and dictionary size from the
// property bytes the encoder writes, not from here.
CLzmaEncProps lzmaProps() {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 2;
  props.dictSize = 1u << 24;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.fb = 32;
  props.numThreads = 1;
  return props;
}

// lzo_init runs once, on first use, inside a static initializer; every later call returns the
// stored result.
bool lzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

}  // namespace

struct Compressor::State {
  QuickLzCompressor quickLzOut;
  QuickLzDecompressor quickLzIn;
  // Work memory that lzo1x_1_compress needs on each call, allocated once per State.
  std::vector<unsigned char> lzoWork = std::vector<unsigned char>(LZO1X_1_MEM_COMPRESS);
  // Grows to the worst-case size when the caller's buffer is smaller, and keeps that size for
  // later calls.
  std::vector<char> lzoScratch;
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterReady = false;
  bool inflaterReady = false;

  // A failed init leaves its ready flag false; the matching stream method then returns -1, and the
  // destructor skips the End call.
  State() {
    deflaterReady = deflateInit2(&deflater, kZlibLevel, Z_DEFLATED, kZlibWindowBits, kZlibMemLevel,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
    inflaterReady = inflateInit2(&inflater, kZlibWindowBits) == Z_OK;
  }
  ~State() {
    if (deflaterReady) deflateEnd(&deflater);
    if (inflaterReady) inflateEnd(&inflater);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Each returns the bytes written after the prefix, or -1.
  int64_t deflateStream(const char* src, size_t n, char* dst, size_t cap);
  int64_t lzmaCompress(const char* src, size_t n, char* dst, size_t cap);
  int64_t lzoCompress(const char* src, size_t n, char* dst, size_t cap);
  static int64_t zlibCompress(const char* src, size_t n, char* dst, size_t cap);

  // Each returns the bytes produced into dst (at most cap), or -1.
  int64_t inflateStream(const char* data, size_t len, char* dst, size_t cap);
  static int64_t lzmaDecompress(const char* data, size_t len, char* dst, size_t cap);
  static int64_t lzoDecompress(const char* data, size_t len, char* dst, size_t cap);
  static int64_t zlibDecompress(const char* data, size_t len, char* dst, size_t cap);
};

int64_t Compressor::State::deflateStream(const char* src, size_t n, char* dst, size_t cap) {
  if (!deflaterReady) return -1;
  deflater.next_in = const_cast<Bytef*>(bytes(src));
  deflater.avail_in = static_cast<uInt>(n);
  deflater.next_out = bytes(dst);
  // Output room is min(n + 100, cap). Input that does not fit that room gets no Z_STREAM_END and
  // fails: 10 input bytes with cap 4096 get 110 bytes of room.
  deflater.avail_out = static_cast<uInt>(std::min<size_t>(n + kStreamDeflateSlack, cap));
  const int rc = deflate(&deflater, Z_FINISH);
  // total_out is read before deflateReset zeroes it; the reset runs on failure too, so the next
  // message starts on a fresh stream.
  const int64_t produced = static_cast<int64_t>(deflater.total_out);
  deflateReset(&deflater);
  return rc == Z_STREAM_END ? produced : -1;
}

int64_t Compressor::State::inflateStream(const char* data, size_t len, char* dst, size_t cap) {
  if (!inflaterReady) return -1;
  inflater.next_in = const_cast<Bytef*>(bytes(data));
  inflater.avail_in = static_cast<uInt>(len);
  inflater.next_out = bytes(dst);
  inflater.avail_out = static_cast<uInt>(std::min<size_t>(cap, kStreamInflateLimit));
  // With too little room Z_FINISH ends without Z_STREAM_END, so output longer than the room fails
  // instead of being cut.
  const int rc = inflate(&inflater, Z_FINISH);
  const int64_t produced = static_cast<int64_t>(inflater.total_out);
  inflateReset(&inflater);
  return rc == Z_STREAM_END ? produced : -1;
}

int64_t Compressor::State::lzmaCompress(const char* src, size_t n, char* dst, size_t cap) {
  // After the prefix comes LZMA_PROPS_SIZE property bytes, then the raw LZMA data with no end
  // marker, since writeEndMark is 0.
  if (cap < static_cast<size_t>(kLzmaPropsLength)) return -1;
  const CLzmaEncProps props = lzmaProps();
  SizeT outLength = cap - kLzmaPropsLength;
  SizeT propsLength = kLzmaPropsLength;
  const SRes rc = LzmaEncode(bytes(dst) + kLzmaPropsLength, &outLength, bytes(src), n, &props, bytes(dst),
                             &propsLength, 0, nullptr, &g_lzmaAlloc, &g_lzmaAlloc);
  if (rc != SZ_OK || propsLength != static_cast<SizeT>(kLzmaPropsLength)) return -1;
  // The returned size counts the property bytes as well.
  return static_cast<int64_t>(outLength) + kLzmaPropsLength;
}

int64_t Compressor::State::lzmaDecompress(const char* data, size_t len, char* dst, size_t cap) {
  if (len < static_cast<size_t>(kLzmaPropsLength)) return -1;
  // outLength goes in as the room and comes back as the bytes decoded; inLength likewise comes
  // back as the input consumed.
  SizeT outLength = cap;
  SizeT inLength = len - kLzmaPropsLength;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes rc = LzmaDecode(bytes(dst), &outLength, bytes(data) + kLzmaPropsLength, &inLength, bytes(data),
                             kLzmaPropsLength, LZMA_FINISH_ANY, &status, &g_lzmaAlloc);
  // Without an end marker a stream that fills the output early is only
  // complete when the decoder says so; otherwise the declared length is short.
  const bool complete =
      status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
  if (rc != SZ_OK || !complete || outLength > cap) return -1;
  return static_cast<int64_t>(outLength);
}

int64_t Compressor::State::lzoCompress(const char* src, size_t n, char* dst, size_t cap) {
  if (!lzoReady()) return -1;
  // LZO1X-1 writes without a limit: give it room for its worst case.
  const size_t worstCase = n + n / 16 + 64 + 3;
  char* out = dst;
  // A small destination sends output through lzoScratch, and the copy back happens only when the
  // result fits cap.
  if (cap < worstCase) {
    lzoScratch.resize(worstCase);
    out = lzoScratch.data();
  }
  lzo_uint outLength = 0;
  if (lzo1x_1_compress(bytes(src), n, bytes(out), &outLength, lzoWork.data()) != LZO_E_OK) return -1;
  if (outLength > cap) return -1;
  if (out != dst) std::memcpy(dst, out, outLength);
  return static_cast<int64_t>(outLength);
}

int64_t Compressor::State::lzoDecompress(const char* data, size_t len, char* dst, size_t cap) {
  if (!lzoReady()) return -1;
  lzo_uint outLength = cap;
  if (lzo1x_decompress_safe(bytes(data), len, bytes(dst), &outLength, nullptr) != LZO_E_OK) return -1;
  return static_cast<int64_t>(outLength);
}

// compress2 writes a one-shot zlib stream and fails with Z_BUF_ERROR when the result exceeds cap.
int64_t Compressor::State::zlibCompress(const char* src, size_t n, char* dst, size_t cap) {
  uLongf outLength = cap;
  if (compress2(bytes(dst), &outLength, bytes(src), n, kZlibLevel) != Z_OK) return -1;
  return static_cast<int64_t>(outLength);
}

int64_t Compressor::State::zlibDecompress(const char* data, size_t len, char* dst, size_t cap) {
  uLongf outLength = cap;
  if (uncompress(bytes(dst), &outLength, bytes(data), len) != Z_OK) return -1;
  return static_cast<int64_t>(outLength);
}

Compressor::Compressor() : m_state(std::make_unique<State>()) {}
Compressor::~Compressor() = default;

int Compressor::Compress(int method, const char* src, int srcLen, char* dst, int dstCap) {
  // Null pointers are refused only when there is data to move; negative sizes are always refused.
  if (srcLen < 0 || dstCap < 0 || (srcLen > 0 && (!src || !dst))) return -1;
  // Method 0 copies without a prefix, so its result is srcLen, and empty input is allowed.
  if (method == 0) {
    if (srcLen > dstCap) return -1;
    if (srcLen > 0) std::memcpy(dst, src, static_cast<size_t>(srcLen));
    return srcLen;
  }
  // Every other method refuses empty input and needs room for the prefix before any codec runs.
  if (srcLen == 0 || dstCap < kPrefixLength) return -1;
  const auto n = static_cast<size_t>(srcLen);
  char* out = dst + kPrefixLength;
  const auto cap = static_cast<size_t>(dstCap - kPrefixLength);
  int64_t written = -1;
  switch (method) {
    case 1:
      written = m_state->deflateStream(src, n, out, cap);
      break;
    case 2:
      written = m_state->lzmaCompress(src, n, out, cap);
      break;
    case 3:
      written = m_state->lzoCompress(src, n, out, cap);
      break;
    case 4:
      written = m_state->quickLzOut.compress(src, n, out, cap);
      break;
    case 5:
    case 6:
      written = State::zlibCompress(src, n, out, cap);
      break;
    default:
      return -1;
  }
  if (written < 0) return -1;
  // The prefix is written only after the codec succeeds, and the result counts it: 1000 bytes
  // compressed to 300 return 304.
  writePrefix(dst, static_cast<uint32_t>(srcLen));
  return static_cast<int>(written + kPrefixLength);
}

int Compressor::Decompress(int method, const char* body, int bodyLen, char* dst, int dstCap) {
  if (bodyLen < 0 || dstCap < 0 || (bodyLen > 0 && !body)) return -1;
  if (method == 0) {
    if (bodyLen > dstCap || (bodyLen > 0 && !dst)) return -1;
    if (bodyLen > 0) std::memcpy(dst, body, static_cast<size_t>(bodyLen));
    return bodyLen;
  }
  // declaredLength also guarantees that bodyLen is at least kPrefixLength, so len below cannot
  // wrap.
  const int64_t declared = declaredLength(body, bodyLen);
  if (declared < 0 || (dstCap > 0 && !dst)) return -1;
  // Never write past the declared length, whatever room the caller gave.
  const auto cap = static_cast<size_t>(std::min<int64_t>(declared, dstCap));
  const char* data = body + kPrefixLength;
  const auto len = static_cast<size_t>(bodyLen - kPrefixLength);
  int64_t produced = -1;
  switch (method) {
    case 1:
      produced = m_state->inflateStream(data, len, dst, cap);
      break;
    case 2:
      produced = State::lzmaDecompress(data, len, dst, cap);
      break;
    case 3:
      produced = State::lzoDecompress(data, len, dst, cap);
      break;
    case 4:
      produced = m_state->quickLzIn.decompress(data, len, dst, cap);
      break;
    case 5:
    case 6:
      produced = State::zlibDecompress(data, len, dst, cap);
      break;
    default:
      return -1;
  }
  return produced < 0 ? -1 : static_cast<int>(produced);
}

// Reads the 4-byte little-endian prefix back, so 2C 01 00 00 gives 300. A body shorter than the
// prefix, or a length over kMaxDeclaredLength, gives -1.
int64_t Compressor::declaredLength(const char* body, int bodyLen) {
  if (!body || bodyLen < kPrefixLength) return -1;
  uint32_t length = 0;
  for (int i = 0; i < kPrefixLength; ++i) length |= uint32_t{static_cast<unsigned char>(body[i])} << (8 * i);
  return length > kMaxDeclaredLength ? -1 : int64_t{length};
}

}  // namespace Veko::Base::Rpc
