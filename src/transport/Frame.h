#pragma once
// Frame building and reassembly, kept apart from the socket code so both
// can be exercised without a network.

#include "transport/Compressor.h"
#include "transport/NetPackageHeader.h"
#include "transport/UnpackScratch.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace Veko::Base::Rpc {

// Flow statistics of one statistics key (the first four bytes of a message,
// read as a little-endian int32) in one direction.
struct FlowStat {
  int32_t msgID = 0;
  int32_t cnt = 0;
  double preLen = 0;  // uncompressed message bytes
  double len = 0;     // wire bytes: body + 10
};
using FlowStats = std::map<int32_t, FlowStat>;

// The statistics key of a message; 0 when it is shorter than four bytes.
int32_t statisticsKey(const char* message, int length);

// Builds one data frame for `message` (may be null / empty: header-only frame).
// `forcedMethod` is 6 once the peer has sent a method-6 frame, else 0. When
// the flags ask for compression, the message is compressed with `compressor`
// (falling back to method 0 when that fails) and `sendStats` is updated.
// The caller holds whatever lock guards `compressor` and `sendStats`.
std::vector<char> buildDataFrame(Compressor& compressor, const NetPackageHeader& header, int forcedMethod,
                                 const char* message, int length, FlowStats& sendStats);

// A heartbeat frame: length 10, timestamp `now`, type 1, flags 0.
std::array<char, kHeaderSize> buildHeartbeatFrame(uint32_t now);

// Turns a received data frame body into the message it carries.
//  - method 0: `message` points into `body`;
//  - methods 1..6: decompressed into `scratch`; `recvStats` updated;
//    a method-6 frame sets `forcedMethod` to 6.
// Returns false when the body cannot be decompressed (method 7, a bad or
// oversized declared length, a codec failure); the caller logs and drops it.
bool unpackDataFrame(Compressor& compressor, const NetPackageHeader& header, const char* body, int bodyLength,
                     UnpackScratch& scratch, const char*& message, int& messageLength, FlowStats& recvStats,
                     int& forcedMethod);

// The receive buffer: bytes from the socket go in, whole frames come out.
// A frame length outside 10..4194304 discards everything held.
class ReceiveBuffer {
 public:
  ReceiveBuffer();

  // Appends a chunk, growing the buffer when needed (never shrinks).
  void append(const char* data, int length);

  // Takes the next whole frame. `body` points into the buffer (null when the
  // body is empty) and stays valid until the next append() or getPackage().
  bool getPackage(NetPackageHeader& header, const char*& body, int& bodyLength);

  int capacity() const { return static_cast<int>(m_data.size()); }
  int pending() const { return m_fill - m_read; }
  // Bytes thrown away so far because of a frame length outside the limits.
  uint64_t discarded() const { return m_discarded; }

 private:
  std::vector<char> m_data;
  int m_fill = 0;
  int m_read = 0;
  uint64_t m_discarded = 0;
};

}  // namespace Veko::Base::Rpc
