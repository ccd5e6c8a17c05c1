// Feeds the cutter every truncation of a valid message and random bytes, and
// reads everything it hands out. Meant to run under AddressSanitizer: any read
// outside the received body fails there.
#include "TradeApi/protocol/Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BodyBuilder.h"
#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/RecordText.h"
#include "TradeApi/protocol/StockLoanRecords.h"

namespace {

using namespace Veko;
using testbody::Body;
using testbody::itemOf;
using testbody::itemOfBytes;

// Reads every byte of what the message hands out and formats the records, so
// that an out-of-bounds pointer is dereferenced.
std::size_t readEverything(const proto::Message& message) {
  std::size_t sum = message.messageId() + static_cast<std::size_t>(message.requestId()) + message.isLast();
  for (const auto& item : message.items()) {
    for (std::size_t i = 0; i < 4; ++i) sum += static_cast<unsigned char>(item->header[i]);
    for (std::size_t i = 0; i < item->itemLength; ++i) sum += static_cast<unsigned char>(item->payload[i]);
  }
  if (const OrderField* order = message.recordAs<OrderField>()) sum += recordText(*order).size();
  if (const auto* position = message.recordAs<StockLoanPosition>()) sum += recordText(*position).size();
  if (const RspInfoField* info = message.rspInfo()) sum += recordText(*info).size();
  if (const auto* ipoError = message.firstAs<RspInfoField>(ItemType::kRspInfo)) sum += ipoError->ErrorID;
  for (const auto* ipo : message.allAs<IPOInstrumentQtyField>(ItemType::kIPOInstrumentQty)) {
    sum += fieldText(ipo->Code).size() + static_cast<std::size_t>(ipo->Qty);
  }
  if (auto info = proto::findRspInfo(message.items())) sum += recordText(*info).size();
  if (auto detail =
          proto::decodeFirst<ConditionOrderDetail>(message.items(), ItemType::kConditionOrderDetail)) {
    sum += recordText(*detail).size();
  }
  for (const auto& trade : proto::decodeAll<TradeField>(message.items(), 7)) sum += recordText(*trade).size();
  sum += proto::allOfTypeInPlace(message.items(), ItemType::kIPOInstrumentQty).size();
  return sum;
}

// A valid reply with items of odd and even sizes, misaligned records, an error
// item and a record longer than its type.
std::string sampleMessage() {
  OrderField order{};
  copyText(order.UserOrdID, "C-1");
  TradeField trade{};
  copyText(trade.TrdID, "T123");
  ConditionOrderDetail detail{};
  copyText(detail.Remark, "r");
  IPOInstrumentQtyField ipo{};
  copyText(ipo.Code, "IPO1");

  Body body;
  body.messageId = 0x200003;
  body.requestId = 42;
  body.items = {
      itemOf(64, ipo),     itemOfBytes(1, 5, 'e'),   itemOf(7, trade),  itemOf(102, detail, 301),
      itemOf(64, ipo, 13), itemOfBytes(1, 132, 'E'), itemOf(26, order),
  };
  return body.bytes();
}

TEST(ProtocolMessageRobustness, EveryTruncationOfAValidMessage) {
  const std::string full = sampleMessage();
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    // An exact-size heap copy, as the client makes, so that the sanitizer
    // sees the end of the body.
    std::unique_ptr<char[]> body(new char[length == 0 ? 1 : length]);
    std::memcpy(body.get(), full.data(), length);
    auto message = proto::Message::cut(body.get(), length);
    if (length < 32) {
      EXPECT_FALSE(message);
      continue;
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->complete(), length == full.size());
    readEverything(*message);
  }
}

TEST(ProtocolMessageRobustness, RandomBytes) {
  std::mt19937 random(20210409);
  const std::string sample = sampleMessage();
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      // Pure noise with a plausible request id flag now and then.
      bytes.resize(random() % 700);
      for (char& c : bytes) c = static_cast<char>(random());
      if (bytes.size() > 16 && round % 4 == 0) bytes[16] = 1;
    } else {
      // The valid message with a few bytes flipped, often in item headers.
      bytes = sample.substr(0, random() % (sample.size() + 1));
      for (int flips = 1 + random() % 4; flips > 0 && !bytes.empty(); --flips) {
        bytes[random() % bytes.size()] = static_cast<char>(random());
      }
    }
    std::unique_ptr<char[]> body(new char[bytes.empty() ? 1 : bytes.size()]);
    std::memcpy(body.get(), bytes.data(), bytes.size());
    auto message = proto::Message::cut(body.get(), bytes.size());
    ASSERT_EQ(static_cast<bool>(message), bytes.size() >= 32);
    if (!message) continue;
    std::size_t inside = 0;
    for (const auto& item : message->items()) {
      ASSERT_GE(item->header, body.get());
      ASSERT_LE(item->payload + item->itemLength, body.get() + bytes.size());
      ++inside;
    }
    EXPECT_EQ(inside, message->items().size());
    readEverything(*message);
  }
}

}  // namespace
