#pragma once
// The 10-byte frame header of the transport.
//
//   offset 0  u32 big-endian  length     whole frame, header included: 10 .. 4194304
//   offset 4  u32 big-endian  timestamp  heartbeat: sender's clock (s); data: caller's value
//   offset 8  u8              type       1 heartbeat, anything else data (senders use 0)
//   offset 9  u8              flags      bits 2..4 (0x1c): compression method 0..7

#include <cstdint>

namespace Veko::Base::Rpc {

struct NetPackageHeader {
  uint32_t length = 10;
  uint32_t timestamp = 0;
  uint8_t type = 0;
  uint8_t flags = 0;
};

inline constexpr int kHeaderSize = 10;
inline constexpr uint32_t kMaxFrameLength = 4194304;
inline constexpr uint32_t kMaxBodyLength = kMaxFrameLength - kHeaderSize;
inline constexpr uint8_t kHeartbeatType = 1;
inline constexpr uint8_t kMethodMask = 0x1c;

inline int compressionMethod(uint8_t flags) { return (flags & kMethodMask) >> 2; }
inline uint8_t withMethod(uint8_t flags, int method) {
  return static_cast<uint8_t>((flags & ~kMethodMask) | ((method << 2) & kMethodMask));
}

// Writes the header in wire order into out[0..9].
void writeHeader(const NetPackageHeader& header, char* out);

// Decodes the 10 bytes at buffer + offset; returns the offset of the body.
int parseHeader(const char* buffer, int offset, NetPackageHeader& header);

}  // namespace Veko::Base::Rpc
