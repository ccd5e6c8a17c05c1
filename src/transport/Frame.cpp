/*
 * Turns messages into wire frames and wire bytes back into messages. On the way out,
 * buildDataFrame lays the header and the optionally compressed body into one vector; on the way
 * in, ReceiveBuffer collects socket chunks and hands out whole frames, and unpackDataFrame
 * decompresses their bodies into scratch memory. Both directions record per-key statistics in a
 * FlowStats map, but only for frames whose flags ask for compression.
 */
#include "transport/Frame.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Veko::Base::Rpc {

namespace {

constexpr int kForcedMethod = 6;
// Headroom beyond the message length so that a compressed body slightly larger than its input
// still fits in the frame before it is trimmed.
constexpr size_t kFrameSlack = 1000;
constexpr int kInitialReceiveCapacity = 65536;

// Adds one frame to the statistics entry of `key`, creating it on first use; the wire length
// includes the header, so a 5000-byte message sent as a 1200-byte body adds 5000 to preLen and
// 1210 to len.
void countFlow(FlowStats& stats, int32_t key, int messageLength, int bodyLength) {
  FlowStat& stat = stats[key];
  stat.msgID = key;
  stat.cnt += 1;
  stat.preLen += messageLength;
  stat.len += bodyLength + kHeaderSize;
}

}  // namespace

int32_t statisticsKey(const char* message, int length) {
  if (!message || length < 4) return 0;
  uint32_t key = 0;
  // Little-endian assembly: the leading bytes 01 00 00 00 give key 1.
  for (int i = 0; i < 4; ++i) key |= uint32_t{static_cast<unsigned char>(message[i])} << (8 * i);
  return static_cast<int32_t>(key);
}

std::vector<char> buildDataFrame(Compressor& compressor, const NetPackageHeader& header, int forcedMethod,
                                 const char* message, int length, FlowStats& sendStats) {
  NetPackageHeader out = header;
  // Once the peer has used method 6, every frame we send carries method 6 too, whatever method the
  // caller's header asked for.
  if (forcedMethod == kForcedMethod) out.flags = withMethod(out.flags, kForcedMethod);
  if (!message || length <= 0) {
    out.length = kHeaderSize;
    std::vector<char> frame(kHeaderSize);
    writeHeader(out, frame.data());
    return frame;
  }

  std::vector<char> frame(static_cast<size_t>(length) + kFrameSlack);
  char* body = frame.data() + kHeaderSize;
  int bodyLength = length;
  const int method = compressionMethod(out.flags);
  if (method != 0) {
    // Compressor takes an int capacity, so a frame bigger than INT_MAX is presented as INT_MAX.
    const size_t capacity = std::min<size_t>(frame.size() - kHeaderSize, INT_MAX);
    const int written = compressor.Compress(method, message, length, body, static_cast<int>(capacity));
    if (written >= 1) {
      bodyLength = written;
    } else {
      // A compression failure is not an error: the frame goes out uncompressed with method 0 in
      // its flags, and it is still counted in the statistics.
      out.flags = withMethod(out.flags, 0);
      std::memcpy(body, message, static_cast<size_t>(length));
    }
    countFlow(sendStats, statisticsKey(message, length), length, bodyLength);
  } else {
    std::memcpy(body, message, static_cast<size_t>(length));
  }
  out.length = static_cast<uint32_t>(bodyLength) + kHeaderSize;
  writeHeader(out, frame.data());
  // Shrinks the vector from length + 1000 down to exactly header plus body.
  frame.resize(out.length);
  return frame;
}

std::array<char, kHeaderSize> buildHeartbeatFrame(uint32_t now) {
  std::array<char, kHeaderSize> frame{};
  writeHeader(NetPackageHeader{kHeaderSize, now, kHeartbeatType, 0}, frame.data());
  return frame;
}

bool unpackDataFrame(Compressor& compressor, const NetPackageHeader& header, const char* body, int bodyLength,
                     UnpackScratch& scratch, const char*& message, int& messageLength,
                     FlowStats& recvStats, int& forcedMethod) {
  const int method = compressionMethod(header.flags);
  if (method == 0) {
    message = bodyLength > 0 ? body : nullptr;
    messageLength = std::max(bodyLength, 0);
    return true;
  }
  // Sticky: this only ever raises forcedMethod to 6, never lowers it.
  if (method == kForcedMethod) forcedMethod = kForcedMethod;

  const int64_t declared = Compressor::declaredLength(body, bodyLength);
  // A declared length of 0 is refused along with the invalid ones, since there would be nothing to
  // decompress into.
  if (declared < 1) return false;
  char* room = scratch.room(static_cast<size_t>(declared));
  // The destination capacity is the declared length, so a body that expands beyond its own
  // declaration makes the decompressor fail instead of overrunning the scratch space.
  const int produced = compressor.Decompress(method, body, bodyLength, room, static_cast<int>(declared));
  if (produced < 1) return false;
  message = room;
  messageLength = produced;
  countFlow(recvStats, statisticsKey(message, messageLength), messageLength, bodyLength);
  return true;
}

ReceiveBuffer::ReceiveBuffer() : m_data(kInitialReceiveCapacity) {}

void ReceiveBuffer::append(const char* data, int length) {
  if (!data || length <= 0) return;
  const size_t needed = static_cast<size_t>(m_fill) + static_cast<size_t>(length);
  // Grows by exactly the appended length; with capacity 65536, 65000 bytes held and 1000 more
  // arriving, the buffer becomes 66536.
  if (needed > m_data.size()) m_data.resize(m_data.size() + static_cast<size_t>(length));
  std::memcpy(m_data.data() + m_fill, data, static_cast<size_t>(length));
  m_fill += length;
}

bool ReceiveBuffer::getPackage(NetPackageHeader& header, const char*& body, int& bodyLength) {
  if (pending() >= kHeaderSize) {
    NetPackageHeader next;
    const int bodyOffset = parseHeader(m_data.data(), m_read, next);
    // When the frame length is below the header size the unsigned subtraction wraps to a huge
    // value, so such frames are rejected here as well; everything held is dropped because the
    // stream can no longer be resynchronised.
    if (next.length - kHeaderSize > kMaxBodyLength) {
      m_discarded += static_cast<uint64_t>(pending());
      m_fill = 0;
      m_read = 0;
      return false;
    }
    // An incomplete frame stays in place and waits for the next append().
    if (static_cast<uint32_t>(pending()) >= next.length) {
      header = next;
      bodyLength = static_cast<int>(next.length) - kHeaderSize;
      body = bodyLength > 0 ? m_data.data() + bodyOffset : nullptr;
      m_read += static_cast<int>(next.length);
      return true;
    }
  }
  // Compaction happens only when no whole frame can be returned, so body pointers handed out
  // earlier stay valid until the caller asks again.
  if (m_read != 0) {
    std::memmove(m_data.data(), m_data.data() + m_read, static_cast<size_t>(pending()));
    m_fill -= m_read;
    m_read = 0;
  }
  return false;
}

}  // namespace Veko::Base::Rpc
