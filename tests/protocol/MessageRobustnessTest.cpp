// Feeds the cutter every truncation of a valid message and random bytes, and
// reads everything it hands out. Meant to run under AddressSanitizer: any read
// outside the received body fails there.
#include "TradeApi/protocol/Message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "BodyBuilder.h"
#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/RecordText.h"
#include "TradeApi/protocol/StockLoanRecords.h"

// Every heap allocation of this test program is counted while a window is
// open, so that a test can tell the cost of a cut apart from its result.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// The compiler cannot see that this operator new is malloc underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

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

std::size_t declaredCount(const std::string& body) {
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= uint32_t{static_cast<unsigned char>(body[20 + i])} << (8 * i);
  return count;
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
    const bool countPossible = bytes.size() >= 32 && declaredCount(bytes) <= proto::Message::kMaxItemCount;
    ASSERT_EQ(static_cast<bool>(message), countPossible);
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

// An exact-size heap body of `items` empty items (type 0, length 0) after a
// header with a request id that declares `declared` items; the items are
// all zero bytes, as in a body of zeros.
std::unique_ptr<char[]> zeroItemsBody(std::size_t items, uint32_t declared, std::size_t& length) {
  Body header;
  header.messageId = 0x100053;
  header.itemCountOverride = declared;
  const std::string head = header.bytes();  // header and request id word, no items
  length = head.size() + 4 * items;
  std::unique_ptr<char[]> body(new char[length]());
  std::memcpy(body.get(), head.data(), head.size());
  return body;
}

// Allocations made by cutting the body (and dropping the result). Cut once
// uncounted first: the first log line sets the logging library up.
std::size_t allocationsToCut(const char* body, std::size_t length, bool& delivered) {
  proto::Message::cut(body, length);
  g_allocations = 0;
  g_counting = true;
  delivered = static_cast<bool>(proto::Message::cut(body, length));
  g_counting = false;
  return g_allocations;
}

TEST(ProtocolMessageCost, RefusingAnImpossibleCountCostsTheSameForAnyBody) {
  std::size_t smallLength = 0;
  std::size_t hugeLength = 0;
  const auto small = zeroItemsBody(1, 0xFFFFFFFF, smallLength);
  const auto huge = zeroItemsBody(16 * 1024 * 1024 - 9, 0xFFFFFFFF, hugeLength);  // a 64 MiB body of zeros
  bool delivered = true;
  const std::size_t forSmall = allocationsToCut(small.get(), smallLength, delivered);
  EXPECT_FALSE(delivered);
  const std::size_t forHuge = allocationsToCut(huge.get(), hugeLength, delivered);
  EXPECT_FALSE(delivered);
  EXPECT_EQ(forHuge, forSmall) << "refusing is not free of the body's size";
}

TEST(ProtocolMessageCost, ItemViewsCostNoAllocationPerItem) {
  std::size_t fewLength = 0;
  std::size_t manyLength = 0;
  const auto few = zeroItemsBody(16, 16, fewLength);
  const auto many = zeroItemsBody(1000000, 1000000, manyLength);
  bool delivered = false;
  const std::size_t forFew = allocationsToCut(few.get(), fewLength, delivered);
  ASSERT_TRUE(delivered);
  const std::size_t forMany = allocationsToCut(many.get(), manyLength, delivered);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(forMany, forFew);

  // The views outlive the message they were cut into, in every copy of it.
  std::optional<proto::Message> original = proto::Message::cut(many.get(), manyLength);
  ASSERT_TRUE(original);
  EXPECT_TRUE(original->complete());
  ASSERT_EQ(original->items().size(), 1000000u);
  const proto::Message copy = *original;
  original.reset();
  ASSERT_NE(copy.record(), nullptr);
  EXPECT_EQ(copy.record(), copy.items().back().get());
  EXPECT_EQ(copy.record()->header, many.get() + manyLength - 4);
  EXPECT_EQ(copy.record()->itemLength, 0u);
  EXPECT_EQ(copy.items().front()->payload, many.get() + 40);
}

}  // namespace
