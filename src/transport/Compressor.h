#pragma once
// Per-connection compressor: method numbers are those of the frame flags.
//
//   0 none            (body is the message itself)
//   1 zlib deflate, one persistent stream per direction, reset after each message
//   2 LZMA (SDK one-call interface)
//   3 LZO1X-1
//   4 QuickLZ level 1
//   5, 6 zlib one-call
//   7 and above: always fails
//
// Bodies of methods 1..6 start with the uncompressed length as u32
// little-endian. Not thread-safe: the connection uses the compressing half
// under its lock and the decompressing half in its strand only.

#include <cstdint>
#include <memory>

namespace Veko::Base::Rpc {

class Compressor {
 public:
  // Declared uncompressed lengths above this are refused before allocating.
  static constexpr uint32_t kMaxDeclaredLength = 64u * 1024 * 1024;

  Compressor();
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compresses srcLen bytes into dst (capacity dstCap). Returns the bytes
  // written, 4-byte prefix included, or -1.
  int Compress(int method, const char* src, int srcLen, char* dst, int dstCap);

  // Decompresses a received body into dst (capacity dstCap, which callers
  // size from declaredLength()). Returns the message length, or -1.
  int Decompress(int method, const char* body, int bodyLen, char* dst, int dstCap);

  // The uncompressed length declared by a method 1..6 body, or -1 when the
  // body is shorter than its prefix or declares more than kMaxDeclaredLength.
  static int64_t declaredLength(const char* body, int bodyLen);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace Veko::Base::Rpc
