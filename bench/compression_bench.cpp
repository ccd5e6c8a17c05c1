// Compression methods 1..6 on three message shapes, and frame reassembly
// against a plain copy of the same chunks.
//
//   compression_bench --benchmark_filter='Method/4|Method/6'

#include "transport/Compressor.h"
#include "transport/Frame.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Veko::Base::Rpc::Compressor;
using Bytes = std::vector<char>;

// Slot numbers match the method numbers passed to Compressor; slot 0 only labels method 0, which
// methodsAndInputs never registers, so the benchmarked methods use slots 1 to 6.
constexpr int kMethodNames = 7;
const char* const kMethods[kMethodNames] = {"none", "zlib-stream", "lzma", "lzo", "quicklz", "zlib", "zlib"};

// Shaped like an order insert: message header, then a record of zero-padded
// texts and a few numbers.
Bytes orderMessage() {
  // The buffer starts all zero, so every byte not written below stays zero and the gaps between
  // the texts are zero runs.
  Bytes out(600, 0);
  out[0] = 1;
  const char* texts[] = {"BROKER01", "ACCOUNT0012345", "600000", "SH", "20260101", "ORD-000042", "limit"};
  // Each text starts 72 bytes after the previous one, at offsets 36, 108, ..., 468; each is far
  // shorter than 72 bytes, and the last ends before the price at offset 560.
  size_t at = 36;
  for (const char* t : texts) {
    std::memcpy(out.data() + at, t, std::strlen(t));
    at += 72;
  }
  const double price = 10.25;
  std::memcpy(out.data() + 560, &price, sizeof price);
  return out;
}

Bytes jsonText(size_t n) {
  // A fixed seed makes every run build the same text, so compression ratios can be compared
  // between runs.
  std::mt19937 random(11);
  const char* symbols[] = {"600000", "000001", "601318", "300750", "688981"};
  std::string out;
  // Whole records are appended until the string reaches n, and resize then cuts the last one
  // mid-record, so the result is exactly n bytes.
  while (out.size() < n) {
    out += "{\n    \"order_id\": \"" + std::to_string(random() % 1000000) + "\",\n    \"symbol\": \"" +
           symbols[random() % 5] + "\",\n    \"price\": \"" + std::to_string(random() % 10000) +
           ".25\",\n    \"volume\": \"" + std::to_string(100 * (1 + random() % 50)) +
           "\",\n    \"status\": \"filled\"\n},\n";
  }
  out.resize(n);
  return Bytes(out.begin(), out.end());
}

// Text, records, random bytes and zero runs in 4 KiB pieces.
Bytes mixedData(size_t n) {
  std::mt19937 random(12);
  const Bytes text = jsonText(4096);
  const Bytes order = orderMessage();
  Bytes out;
  while (out.size() < n) {
    // Each piece is about 4 KiB: case 0 adds the 4096-byte text, case 1 adds seven 600-byte
    // records (4200 bytes), case 2 adds 4096 random bytes and the default adds 4096 zeros.
    switch (random() % 4) {
      case 0:
        out.insert(out.end(), text.begin(), text.end());
        break;
      case 1:
        for (int i = 0; i < 7; ++i) out.insert(out.end(), order.begin(), order.end());
        break;
      case 2:
        for (int i = 0; i < 4096; ++i) out.push_back(static_cast<char>(random()));
        break;
      default:
        out.insert(out.end(), 4096, '\0');
    }
  }
  out.resize(n);
  return out;
}

const Bytes& input(int index) {
  // The array is static, so the three inputs are built once on first use and shared by every
  // benchmark; index must be 0, 1 or 2.
  static const Bytes inputs[] = {orderMessage(), jsonText(64 * 1024), mixedData(1024 * 1024)};
  return inputs[index];
}
const char* const kInputNames[] = {"order600", "json64k", "mixed1m"};

void setLabel(benchmark::State& state, int method, int index, size_t bodySize) {
  // Compressed size over input size: for example, 150 bytes from the 600-byte order gives 0.25.
  const double ratio = static_cast<double>(bodySize) / static_cast<double>(input(index).size());
  state.SetLabel(std::string(kMethods[method]) + " " + kInputNames[index] + " ratio " +
                 std::to_string(ratio));
}

void Compress(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int index = static_cast<int>(state.range(1));
  const Bytes& message = input(index);
  Compressor compressor;
  // The output buffer is larger than the input by 990 bytes, which leaves room for output that
  // does not shrink, as with random data.
  Bytes body(message.size() + 990);
  int written = 0;
  for (auto _ : state) {
    written = compressor.Compress(method, message.data(), static_cast<int>(message.size()), body.data(),
                                  static_cast<int>(body.size()));
    benchmark::DoNotOptimize(body.data());
  }
  // Only the last iteration's return value is checked, and a value below 1 counts as failure.
  if (written < 1) state.SkipWithError("compression failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
  setLabel(state, method, index, static_cast<size_t>(written));
}

void Decompress(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int index = static_cast<int>(state.range(1));
  const Bytes& message = input(index);
  Compressor compressor;
  Bytes body(message.size() + 990);
  // The message is compressed once, outside the timed loop, so only decompression is measured.
  const int bodyLength = compressor.Compress(method, message.data(), static_cast<int>(message.size()),
                                             body.data(), static_cast<int>(body.size()));
  Bytes out(message.size());
  int produced = 0;
  for (auto _ : state) {
    produced =
        compressor.Decompress(method, body.data(), bodyLength, out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // After timing, the body must be non-empty, the decompressed length must equal the input's
  // length and the bytes must match.
  if (bodyLength < 1 || produced != static_cast<int>(message.size()) || out != message) {
    state.SkipWithError("round trip failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
  setLabel(state, method, index, static_cast<size_t>(bodyLength));
}

void methodsAndInputs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"method", "input"});
  // This gives 3 inputs times 6 methods, or 18 argument pairs per benchmark.
  for (int index = 0; index < 3; ++index) {
    for (int method = 1; method <= 6; ++method) b->Args({method, index});
  }
}

BENCHMARK(Compress)->Apply(methodsAndInputs);
BENCHMARK(Decompress)->Apply(methodsAndInputs);

// A 4 MiB stream of 600-byte data frames, delivered in 64 KiB chunks.
constexpr size_t kChunk = 64 * 1024;
const Bytes& frameStream() {
  static const Bytes stream = [] {
    const Bytes message = orderMessage();
    // The first header field receives the header size plus the message size, which is the size of
    // the whole frame.
    Bytes frame(Veko::Base::Rpc::kHeaderSize);
    Veko::Base::Rpc::writeHeader({static_cast<uint32_t>(frame.size() + message.size()), 0, 0, 0},
                                 frame.data());
    frame.insert(frame.end(), message.begin(), message.end());
    Bytes out;
    while (out.size() < 64 * kChunk) out.insert(out.end(), frame.begin(), frame.end());
    out.resize(64 * kChunk);
    return out;
  }();
  return stream;
}

void Reassembly(benchmark::State& state) {
  const Bytes& stream = frameStream();
  int64_t frames = 0;
  for (auto _ : state) {
    // A fresh buffer each iteration keeps a partial frame from one pass from carrying over into
    // the next.
    Veko::Base::Rpc::ReceiveBuffer buffer;
    Veko::Base::Rpc::NetPackageHeader header;
    const char* body = nullptr;
    int length = 0;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      buffer.append(stream.data() + at, static_cast<int>(kChunk));
      // Every complete frame is drained after each chunk; a frame split across a chunk boundary
      // stays buffered until the next append completes it.
      while (buffer.getPackage(header, body, length)) {
        benchmark::DoNotOptimize(body);
        ++frames;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  // kIsRate divides the frame count by the elapsed time, giving frames per second.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// This is a baseline: the same chunks are copied with no parsing, to compare against Reassembly's
// throughput.
void MemcpyChunks(benchmark::State& state) {
  const Bytes& stream = frameStream();
  Bytes buffer(kChunk);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      std::memcpy(buffer.data(), stream.data() + at, kChunk);
      // ClobberMemory stops the compiler from dropping copies whose results are never read.
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

BENCHMARK(Reassembly);
BENCHMARK(MemcpyChunks);

}  // namespace

BENCHMARK_MAIN();
