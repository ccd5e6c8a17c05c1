// Writes the seed corpora of the fuzz targets from the real encoder and
// compressor, so the seeds stay valid when those change:
//   fuzz-seeds <corpus directory>
// Creates <dir>/fuzz_frame, fuzz_decompress and fuzz_message; the XML and
// JSON seeds are plain text files kept in the tree as they are.

#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/Encoder.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/Records.h"
#include "transport/Frame.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Veko;
using namespace Veko::Base::Rpc;
using Bytes = std::vector<char>;

namespace {

namespace fs = std::filesystem;

// Creates the directory and any missing parents on every call, so callers need not prepare the
// corpus tree; an existing seed of the same name is truncated and rewritten byte for byte.
void writeSeed(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One message of the encoder's form: the error item first, then the items.
template <class Record>
Bytes message(Encoder encoder, std::initializer_list<std::pair<uint16_t, const Record*>> items,
              const RspInfoField* info = nullptr) {
  // The error item is added only when `info` is given, so seeds without one carry the records
  // alone.
  if (info) encoder.add(ItemType::kRspInfo, *info);
  for (const auto& [type, record] : items) encoder.add(type, *record);
  return encoder.take();
}

// A reply marked last. Most push seeds take this form too, with request id 0:
// the client reads pushes with or without the request id word.
template <class Record>
Bytes message(MessageIDType id, int requestId,
              std::initializer_list<std::pair<uint16_t, const Record*>> items,
              const RspInfoField* info = nullptr) {
  return message(Encoder::reply(id, requestId, true), items, info);
}

std::vector<std::pair<std::string, Bytes>> messages() {
  // Zero-initialised, so its ErrorID is 0; `bad` differs only by a non-zero ErrorID and a message.
  RspInfoField ok{};
  RspInfoField bad{};
  bad.ErrorID = 9;
  copyText(bad.ErrorMsg, "rejected: price out of range");

  OrderField order{};
  copyText(order.BrokerID, "0001");
  copyText(order.Acct, "DEMO001");
  copyText(order.Code, "00700");
  copyText(order.OrdID, "A123");
  order.Exch = 1;
  order.Side = 1;
  order.Vol = 100;
  order.Price = 312.4;
  order.Status = 2;
  PositionField position{};
  copyText(position.Code, "00700");
  RespCondOrderInsert cond{};
  ConditionOrderDetail detail{};
  IPOInstrumentQtyField ipo{};
  OrderInsertField insert{};
  copyText(insert.Code, "00700");

  // The order of this list matters beyond naming: main takes seeds[0] (order-insert-ok), seeds[1]
  // (order-insert-failed) and seeds[2] (push-order) for the frame and decompression corpora, so
  // inserting an entry ahead of them changes those seeds too.
  std::vector<std::pair<std::string, Bytes>> seeds = {
      {"order-insert-ok", message<OrderInsertField>(MessageIDType::RspOrderInsert, 7, {{26, &insert}}, &ok)},
      {"order-insert-failed", message<OrderInsertField>(MessageIDType::RspOrderInsert, 8, {}, &bad)},
      {"push-order", message<OrderField>(MessageIDType::PushOrder, 0, {{0, &order}})},
      {"query-order", message<OrderField>(MessageIDType::RspQryOrder, 3, {{0, &order}}, &ok)},
      {"push-position",
       message<PositionField>(MessageIDType::PushPosition, 0, {{ItemType::kPosition, &position}})},
      {"cond-insert", message<RespCondOrderInsert>(MessageIDType::RspCondOrderInsert, 4,
                                                   {{ItemType::kRspCondOrderInsert, &cond}})},
      {"cond-detail",
       message<ConditionOrderDetail>(
           MessageIDType::RspQueryCondOrderDetail, 5,
           {{ItemType::kConditionOrderDetail, &detail}, {ItemType::kConditionOrderDetail, &detail}}, &bad)},
      {"ipo-quantity", message<IPOInstrumentQtyField>(MessageIDType::RspQryIPOInstrumentQty, 6,
                                                      {{ItemType::kIPOInstrumentQty, &ipo},
                                                       {ItemType::kIPOInstrumentQty, &ipo},
                                                       {ItemType::kIPOInstrumentQty, &ipo}})},
      {"modify-password-empty", message<OrderField>(MessageIDType::RspModifyPassword, 2, {})},
      {"untyped-reply", message<OrderField>(MessageIDType::RspMsg100003, 1, {{4, &order}}, &ok)},
  };
  // Without the request id word: items start right after the header.
  seeds.emplace_back("push-trade-no-request-id",
                     message<OrderField>(Encoder::push(MessageIDType::PushTrade), {{0, &order}}));
  // The push without request id is appended after the list, so it does not move the indices used
  // by main.
  return seeds;
}

Bytes compressed(Compressor& compressor, int method, const Bytes& plain) {
  // The output gets 990 bytes of headroom over the input, for methods that expand data they cannot
  // shrink; for the 1000 zero bytes the buffer is 1990 bytes.
  Bytes out(plain.size() + 990);
  const int n = compressor.Compress(method, plain.data(), static_cast<int>(plain.size()), out.data(),
                                    static_cast<int>(out.size()));
  // A non-positive result from Compress leaves an empty body rather than stopping the writer, so
  // such a seed is just its method byte.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Bytes frames(Compressor& compressor, uint32_t chunkSeed, const std::vector<std::pair<int, Bytes>>& bodies) {
  // The stream opens with the four bytes of chunkSeed, lowest first: 0x23 gives 23 00 00 00,
  // followed by the frames.
  Bytes stream{static_cast<char>(chunkSeed), static_cast<char>(chunkSeed >> 8),
               static_cast<char>(chunkSeed >> 16), static_cast<char>(chunkSeed >> 24)};
  FlowStats stats;
  for (const auto& [method, plain] : bodies) {
    Bytes frame;
    // A negative method stands for a heartbeat frame; its body is ignored, and the fixed argument
    // keeps the seed identical from run to run.
    if (method < 0) {
      const auto heartbeat = buildHeartbeatFrame(1700000000);
      frame.assign(heartbeat.begin(), heartbeat.end());
    } else {
      // Every header field is zero except the compression method, which withMethod sets; `stats`
      // is shared by all frames of one stream.
      const NetPackageHeader header{0, 0, 0, withMethod(0, method)};
      frame = buildDataFrame(compressor, header, 0, plain.data(), static_cast<int>(plain.size()), stats);
    }
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

}  // namespace

int main(int argc, char** argv) {
  // Anything other than exactly one argument prints the usage and exits with 2, before any file is
  // written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const auto seeds = messages();
  for (const auto& [name, bytes] : seeds) writeSeed(root / "fuzz_message", name, bytes);

  Compressor compressor;
  // seeds[2] is the push-order message, used below as the realistic plain body.
  const Bytes& sample = seeds[2].second;
  const Bytes zeros(1000, 0);
  const std::string text = "order 00700 BUY 100 @ 312.4; order 00700 BUY 100 @ 312.4; order 00700 SELL";
  // Methods 1 to 6, each with three plain bodies, give 18 seeds named like "method4-zeros"; each
  // seed is the method byte followed by the compressed bytes.
  for (int method = 1; method <= 6; ++method) {
    for (const auto& [name, plain] : {std::pair{"message", sample}, std::pair{"zeros", zeros},
                                      std::pair{"text", Bytes(text.begin(), text.end())}}) {
      Bytes seed{static_cast<char>(method)};
      const Bytes body = compressed(compressor, method, plain);
      seed.insert(seed.end(), body.begin(), body.end());
      writeSeed(root / "fuzz_decompress", "method" + std::to_string(method) + "-" + name, seed);
    }
  }

  // Heartbeat, then the uncompressed order-insert-ok message, then an empty uncompressed body.
  writeSeed(root / "fuzz_frame", "heartbeat-and-plain",
            frames(compressor, 7, {{-1, {}}, {0, seeds[0].second}, {0, {}}}));
  writeSeed(root / "fuzz_frame", "quicklz-small-chunks", frames(compressor, 0x10, {{4, sample}, {4, zeros}}));
  // Three methods in one stream, so one input moves between codecs from frame to frame.
  writeSeed(root / "fuzz_frame", "zlib-and-method6",
            frames(compressor, 0x23, {{1, sample}, {6, sample}, {5, zeros}}));
  writeSeed(root / "fuzz_frame", "lzo-and-lzma",
            frames(compressor, 0x45, {{3, sample}, {2, seeds[1].second}}));
  return 0;
}
