// Frame reassembly and unpacking, as a connection does with the bytes it
// reads: the stream is appended in chunks, every whole frame is taken and its
// body turned back into a message.
//
// Input: 4 bytes of chunking seed, then the byte stream. The seed's low 3
// bits choose the largest chunk (2 .. 256 bytes, or the whole stream at once
// when they are 7); the rest seeds the chunk sizes.

#include "FuzzSupport.h"
#include "transport/Frame.h"

#include <algorithm>
#include <vector>

using namespace Veko::Base::Rpc;

namespace {

void takeFrames(ReceiveBuffer& buffer, Compressor& compressor, UnpackScratch& scratch, FlowStats& stats,
                int& forcedMethod) {
  NetPackageHeader header;
  const char* body = nullptr;
  int bodyLength = -1;
  while (buffer.getPackage(header, body, bodyLength)) {
    fuzz::check(header.length >= kHeaderSize && header.length <= kMaxFrameLength,
                "frame length out of range");
    fuzz::check(bodyLength == static_cast<int>(header.length) - kHeaderSize, "body length != length - 10");
    fuzz::check((bodyLength == 0) == (body == nullptr), "null body iff empty body");
    fuzz::check(buffer.pending() >= 0, "negative pending count");
    if (body) fuzz::touch(body, static_cast<size_t>(bodyLength));
    if (header.type == kHeartbeatType) continue;

    const char* message = nullptr;
    int messageLength = -1;
    if (unpackDataFrame(compressor, header, body, bodyLength, scratch, message, messageLength, stats,
                        forcedMethod)) {
      fuzz::check(messageLength >= 0, "negative message length");
      fuzz::check(messageLength == 0 || message != nullptr, "message without bytes");
      if (message) fuzz::touch(message, static_cast<size_t>(messageLength));
      // Decompressed messages never exceed the length their body declared.
      if (compressionMethod(header.flags) != 0) {
        fuzz::check(messageLength <= Compressor::declaredLength(body, bodyLength), "message above declared");
      }
    }
    scratch.trim();
  }
  fuzz::check(buffer.pending() >= 0 && buffer.pending() <= buffer.capacity(), "pending outside the buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t seed = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
  const auto* stream = reinterpret_cast<const char*>(data + 4);
  const size_t streamLength = size - 4;
  const size_t maxChunk = (seed & 7) == 7 ? streamLength : size_t{2} << (seed & 7);
  fuzz::Rng rng(seed >> 3);

  ReceiveBuffer buffer;
  Compressor compressor;
  UnpackScratch scratch;
  FlowStats stats;
  int forcedMethod = 0;
  for (size_t at = 0; at < streamLength;) {
    const size_t chunk = std::min<size_t>(1 + rng.next() % std::max<size_t>(maxChunk, 1), streamLength - at);
    // Each chunk lives in a buffer of its own size, as a socket read would.
    std::vector<char> bytes(stream + at, stream + at + chunk);
    buffer.append(bytes.data(), static_cast<int>(bytes.size()));
    takeFrames(buffer, compressor, scratch, stats, forcedMethod);
    at += chunk;
  }
  fuzz::check(forcedMethod == 0 || forcedMethod == 6, "forced method other than 6");
  return 0;
}
