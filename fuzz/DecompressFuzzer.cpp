// Every decompression method on a hostile body, then a round trip.
//
// Input: byte 0 selects the method (low 3 bits, 0..7); the rest is the frame
// body. The body is decompressed into a buffer of exactly the declared
// length (capped), so any write past it is caught. Whatever decompresses is
// compressed again with the same method and must come back unchanged; the
// body itself is round-tripped too, which drives the compressors.

#include "FuzzSupport.h"
#include "transport/Compressor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using Veko::Base::Rpc::Compressor;

namespace {

// Larger declared lengths are legal but only make the runs slow.
constexpr int64_t kOutputCap = 1 << 20;
// The LZMA encoder sets up its 16 MiB dictionary tables on every call (tens of
// milliseconds under the sanitizers): it is left out of the round trips so
// the runs stay fast; LZMA bodies are still decompressed.
constexpr int kLzmaMethod = 2;

// Decompresses into an exactly sized heap buffer; -1 or the message length.
int decompressExact(Compressor& compressor, int method, const char* body, int bodyLength,
                    std::vector<char>& message) {
  int capacity = bodyLength;
  if (method != 0) {
    const int64_t declared = Compressor::declaredLength(body, bodyLength);
    capacity = static_cast<int>(std::clamp<int64_t>(declared, 0, kOutputCap));
  }
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(std::max(capacity, 1))]);
  const int produced = compressor.Decompress(method, body, bodyLength, out.get(), capacity);
  fuzz::check(produced >= -1 && produced <= capacity, "decompressed beyond the capacity");
  if (produced > 0) message.assign(out.get(), out.get() + produced);
  return produced;
}

// Compress then decompress `message` with `method`; the result must be the
// message again.
void roundTrip(Compressor& compressor, int method, const std::vector<char>& message) {
  if (message.empty() || method < 1 || method > 6) return;
  if (method == kLzmaMethod) return;
  // The capacity a sender gives: message + 1000 - 10 header bytes.
  const int capacity = static_cast<int>(message.size()) + 990;
  std::unique_ptr<char[]> frame(new char[static_cast<size_t>(capacity)]);
  const int written =
      compressor.Compress(method, message.data(), static_cast<int>(message.size()), frame.get(), capacity);
  fuzz::check(written <= capacity, "compressed beyond the capacity");
  if (written < 1) return;  // the sender falls back to method 0
  fuzz::check(Compressor::declaredLength(frame.get(), written) == static_cast<int64_t>(message.size()),
              "prefix is not the message length");

  std::vector<char> back;
  const int produced = decompressExact(compressor, method, frame.get(), written, back);
  fuzz::check(produced == static_cast<int>(message.size()), "round trip changed the length");
  fuzz::check(std::memcmp(back.data(), message.data(), message.size()) == 0, "round trip changed the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // One compressor for the whole run, as a connection keeps one for its life:
  // the persistent zlib streams and QuickLZ tables must survive bad input.
  static Compressor compressor;
  const int method = data[0] & 7;
  const auto* body = reinterpret_cast<const char*>(data + 1);
  const int bodyLength = static_cast<int>(size - 1);

  std::vector<char> message;
  if (decompressExact(compressor, method, body, bodyLength, message) > 0) {
    fuzz::touch(message.data(), message.size());
    roundTrip(compressor, method, message);
  }
  roundTrip(compressor, method, std::vector<char>(body, body + bodyLength));
  return 0;
}
