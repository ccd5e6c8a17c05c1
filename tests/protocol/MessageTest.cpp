/*
 * Checks proto::Message::cut, which reads a received body in place. It exposes the header values
 * and a view of each item whose header and payload point into the body. The record is the last
 * item not of error type 1, and the error item is the last one of type 1. Lookup helpers either
 * copy an item into a full-size record, cut or zero-extended, or hand out pointers into the body.
 * A truncated body keeps the items that fit whole and logs one warning; a body shorter than its
 * header, or an item count beyond kMaxItemCount, is refused outright.
 */
#include "TradeApi/protocol/Message.h"

#include <gtest/gtest.h>

#include <log4cxx/logger.h>

#include <cstring>
#include <string>
#include <vector>

#include "BodyBuilder.h"
#include "support/LogCapture.h"
#include "TradeApi/protocol/CondOrderRecords.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/IpoRecords.h"
#include "TradeApi/protocol/StockLoanRecords.h"

namespace {

using namespace Veko;
using testbody::Body;
using testbody::itemOf;
using testbody::itemOfBytes;

// Builds an error record with the given id and message, the message NUL-padded by copyText.
RspInfoField rspInfo(int32_t id, const char* text) {
  RspInfoField info{};
  info.ErrorID = id;
  copyText(info.ErrorMsg, text);
  return info;
}

// Exactly itemLength bytes from the item's payload, NULs included.
std::string payloadOf(const proto::StructData* item) {
  return std::string(item->payload, item->itemLength);
}

struct HeaderCase {
  const char* name;
  uint8_t reqIdPresent;
  char lastFlag;
  int expectedRequestId;
  bool expectedLast;
};

TEST(ProtocolMessage, HeaderValues) {
  // Presence values 1 and 2 both carry a request id word; 0 and 3 do not, so the id reads as 0 and
  // items start at byte 32. Only an upper-case 'L' marks the last message.
  const HeaderCase cases[] = {
      {"no request id", 0, 'L', 0, true},           {"request id", 1, 'L', 77, true},
      {"request id, variant 2", 2, 'M', 77, false}, {"unknown presence value", 3, 'L', 0, true},
      {"last flag zero", 1, '\0', 77, false},       {"lower-case l is not last", 1, 'l', 77, false},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Body body;
    body.messageId = 0x100053;
    body.reqIdPresent = c.reqIdPresent;
    body.lastFlag = c.lastFlag;
    body.requestId = 77;
    body.items = {itemOfBytes(40, 5, 'r')};
    const std::string bytes = body.bytes();

    auto message = proto::Message::cut(bytes.data(), bytes.size());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageId(), 0x100053u);
    EXPECT_EQ(message->requestId(), c.expectedRequestId);
    EXPECT_EQ(message->isLast(), c.expectedLast);
    ASSERT_EQ(message->items().size(), 1u);
    // The item starts right after the header or after the request id word.
    const std::size_t itemAt = (c.reqIdPresent == 1 || c.reqIdPresent == 2) ? 36 : 32;
    EXPECT_EQ(message->items()[0]->header, bytes.data() + itemAt);
    EXPECT_EQ(payloadOf(message->record()), "rrrrr");
    EXPECT_TRUE(message->complete());
  }
}

TEST(ProtocolMessage, NegativeRequestIdComesBack) {
  Body body;
  // The word is all ones; requestId() returns it as a signed int, so -1.
  body.requestId = 0xFFFFFFFF;
  const std::string bytes = body.bytes();
  auto message = proto::Message::cut(bytes.data(), bytes.size());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->requestId(), -1);
}

TEST(ProtocolMessage, SingleRecordAndErrorItem) {
  struct Case {
    const char* name;
    std::vector<testbody::Item> items;
    const char* record;   // payload of the single record, or null
    const char* rspInfo;  // payload of the error item, or null
  };
  // record and rspInfo each take the last item of their kind: any non-error item for the record,
  // type 1 for the error item.
  const Case cases[] = {
      {"no items", {}, nullptr, nullptr},
      {"error item only", {itemOfBytes(1, 3, 'e')}, nullptr, "eee"},
      {"error after two records",
       {itemOfBytes(15, 2, 'a'), itemOfBytes(15, 2, 'b'), itemOfBytes(1, 3, 'e')},
       "bb",
       "eee"},
      {"last error item wins",
       {itemOfBytes(1, 1, 'x'), itemOfBytes(7, 1, 'r'), itemOfBytes(1, 1, 'y')},
       "r",
       "y"},
      {"any non-error type is the record", {itemOfBytes(64, 1, 'p'), itemOfBytes(999, 1, 'q')}, "q", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body body;
    body.items = c.items;
    const std::string bytes = body.bytes();
    auto message = proto::Message::cut(bytes.data(), bytes.size());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->items().size(), c.items.size());
    if (c.record) {
      ASSERT_NE(message->record(), nullptr);
      EXPECT_EQ(payloadOf(message->record()), c.record);
    } else {
      EXPECT_EQ(message->record(), nullptr);
      // With no record, typed access gives null as well.
      EXPECT_EQ(message->recordAs<OrderField>(), nullptr);
    }
    if (c.rspInfo) {
      ASSERT_NE(message->rspInfoItem(), nullptr);
      EXPECT_EQ(payloadOf(message->rspInfoItem()), c.rspInfo);
    } else {
      EXPECT_EQ(message->rspInfoItem(), nullptr);
      EXPECT_EQ(message->rspInfo(), nullptr);
    }
  }
}

// decodeFirst copies the first item of a type into a whole record: a short item is zero-extended,
// and a long one is cut to the record's size.
TEST(ProtocolMessage, DecodedCopiesAreCutOrZeroExtended) {
  PositionField position{};
  std::memset(&position, 0x11, sizeof position);
  StockLoanPosition loan{};
  copyText(loan.Acct, "ACC1");
  loan.Fee = 2.5;
  RespCondOrderInsert cond{};
  std::memset(&cond, 'c', sizeof cond);
  StockLoanOrderInsertError insertError{};
  copyText(insertError.Request.User, "u1");
  insertError.ErrID = 9;
  copyText(insertError.ErrMsg, "bad");

  Body body;
  body.items = {
      itemOf(15, position, 200), itemOfBytes(1, 132, '\0'),     itemOf(313, loan),
      itemOf(97, cond, 60),      itemOf(330, insertError, 204),
  };
  // The loan item gets 24 bytes more than the record, and the copy drops them, so it equals the
  // original.
  body.items[2].payload += std::string(24, 'X');  // a 120-byte loan position
  const std::string bytes = body.bytes();
  auto message = proto::Message::cut(bytes.data(), bytes.size());
  ASSERT_TRUE(message);

  auto decodedPosition = proto::decodeFirst<PositionField>(message->items(), 15);
  ASSERT_TRUE(decodedPosition);
  const auto* raw = reinterpret_cast<const unsigned char*>(decodedPosition.get());
  // The first 200 bytes are the 0x11 bytes sent, and the 48 after them are zero.
  EXPECT_EQ(std::memcmp(raw, &position, 200), 0);
  EXPECT_EQ(std::vector<unsigned char>(raw + 200, raw + 248), std::vector<unsigned char>(48, 0));

  auto decodedLoan = proto::decodeFirst<StockLoanPosition>(message->items(), 313);
  ASSERT_TRUE(decodedLoan);
  EXPECT_EQ(std::memcmp(decodedLoan.get(), &loan, sizeof loan), 0);

  auto decodedCond = proto::decodeFirst<RespCondOrderInsert>(message->items(), 97);
  ASSERT_TRUE(decodedCond);
  // The 60 bytes sent hold the 16-byte Acct, all 'c' up to its end; RefID and OrdID lie past them
  // and read as empty.
  EXPECT_EQ(fieldText(decodedCond->Acct), std::string(16, 'c'));
  EXPECT_EQ(fieldText(decodedCond->RefID), "");
  EXPECT_EQ(fieldText(decodedCond->OrdID), "");

  auto decodedError = proto::decodeFirst<StockLoanOrderInsertError>(message->items(), 330);
  ASSERT_TRUE(decodedError);
  // The nested request fits within the 204 bytes sent; ErrID and ErrMsg follow it and come back
  // zeroed.
  EXPECT_EQ(fieldText(decodedError->Request.User), "u1");
  EXPECT_EQ(decodedError->ErrID, 0);
  EXPECT_EQ(fieldText(decodedError->ErrMsg), "");

  // No item has type 312, so nothing decodes.
  EXPECT_FALSE(proto::decodeFirst<StockLoanTrade>(message->items(), 312));
}

TEST(ProtocolMessage, LookupsByType) {
  // Builds a type-102 item whose order id tells the details apart.
  auto detail = [](const char* ordId) {
    ConditionOrderDetail d{};
    copyText(d.OrdID, ordId);
    return itemOf(102, d);
  };
  Body body;
  body.messageId = 0x1100009;
  // Two error items around three details, with an unrelated type-5 item among them.
  body.items = {itemOf(1, rspInfo(0, "first")),  detail("A"), itemOfBytes(5, 3, 'z'), detail("B"),
                itemOf(1, rspInfo(9, "second")), detail("C")};
  const std::string bytes = body.bytes();
  auto message = proto::Message::cut(bytes.data(), bytes.size());
  ASSERT_TRUE(message);

  // The copy of the first error item, while the cut's pointer is the last one.
  auto first = proto::findRspInfo(message->items());
  ASSERT_TRUE(first);
  EXPECT_EQ(fieldText(first->ErrorMsg), "first");
  ASSERT_NE(message->rspInfo(), nullptr);
  // rspInfo() points at the last error item, which has id 9.
  EXPECT_EQ(message->rspInfo()->ErrorID, 9);

  auto details = proto::decodeAll<ConditionOrderDetail>(message->items(), 102);
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(fieldText(details[0]->OrdID), "A");
  EXPECT_EQ(fieldText(details[1]->OrdID), "B");
  EXPECT_EQ(fieldText(details[2]->OrdID), "C");
  // A type with no items yields an empty list, not a failure.
  EXPECT_TRUE(proto::decodeAll<ConditionOrderDetail>(message->items(), 103).empty());

  // Pointers straight into the body, in item order: the second detail is item 3.
  const auto inPlace = proto::allOfTypeInPlace(message->items(), 102);
  ASSERT_EQ(inPlace.size(), 3u);
  EXPECT_EQ(inPlace[1], message->items()[3]->payload);

  const auto typed = message->allAs<ConditionOrderDetail>(102);
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(fieldText(typed[2]->OrdID), "C");
  // firstAs returns the first match, the error with id 0, and null when no item has the type.
  EXPECT_EQ(message->firstAs<RspInfoField>(1)->ErrorID, 0);
  EXPECT_EQ(message->firstAs<RspInfoField>(2), nullptr);
}

// A record taken by position is read at its full size: straight from the body
// when the body holds all of it at a suitable alignment, else from a copy.
TEST(ProtocolMessage, RecordByPositionIsSafeToReadWhole) {
  OrderField order{};
  copyText(order.UserOrdID, "C-1");
  order.Price = 10.5;

  struct Case {
    const char* name;
    std::vector<testbody::Item> items;
    bool pointsIntoBody;
    std::size_t bytesFromBody;
  };
  // pointsIntoBody says whether recordAs returns the body's own bytes, and bytesFromBody how many
  // record bytes come from the body, the rest being zero. In the misaligned case the 3-byte item
  // puts the order's payload at offset 36 + 7 + 4 = 47, an odd address, so the record is copied.
  const Case cases[] = {
      {"whole and aligned", {itemOf(26, order)}, true, sizeof order},
      {"longer than the record",
       {[&] {
         // A longer item still holds the whole record, so it is read in place.
         auto item = itemOf(26, order);
         item.payload += "tail";
         return item;
       }()},
       true,
       sizeof order},
      {"short", {itemOf(26, order, 300)}, false, 300},
      {"misaligned by an odd item before it",
       {itemOfBytes(1, 3, '\0'), itemOf(26, order)},
       false,
       sizeof order},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body body;
    body.items = c.items;
    const std::string bytes = body.bytes();
    // Copy into storage aligned like the client's receive buffer.
    std::vector<double> storage(bytes.size() / sizeof(double) + 1);
    char* aligned = reinterpret_cast<char*>(storage.data());
    std::memcpy(aligned, bytes.data(), bytes.size());

    auto message = proto::Message::cut(aligned, bytes.size());
    ASSERT_TRUE(message);
    const OrderField* record = message->recordAs<OrderField>();
    ASSERT_NE(record, nullptr);
    // Pointer identity tells a view into the body from a copy.
    EXPECT_EQ(reinterpret_cast<const char*>(record) == message->record()->payload, c.pointsIntoBody);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(OrderField), 0u);
    EXPECT_EQ(std::memcmp(record, &order, c.bytesFromBody), 0);
    const auto* raw = reinterpret_cast<const unsigned char*>(record);
    // Bytes past what the body supplied must be zero in the copy.
    for (std::size_t i = c.bytesFromBody; i < sizeof(OrderField); ++i) ASSERT_EQ(raw[i], 0) << i;
  }
}

class ProtocolMessageBounds : public ::testing::Test {
 protected:
  // Each test starts with no appenders, the root level at warn, and a fresh capture, so warnings()
  // sees only that test's lines.
  void SetUp() override {
    log4cxx::Logger::getRootLogger()->removeAllAppenders();
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    m_log = std::make_unique<Veko::Test::LogCapture>();
  }
  void TearDown() override { m_log.reset(); }
  std::vector<std::string> warnings() const { return m_log->matching(log4cxx::Level::getWarn(), {}); }

  std::unique_ptr<Veko::Test::LogCapture> m_log;
};

TEST_F(ProtocolMessageBounds, ItemsThatDoNotFitAreDroppedWithOneWarning) {
  Body whole;
  whole.messageId = 0x100051;
  whole.requestId = 5;
  whole.items = {itemOfBytes(15, 10, 'a'), itemOfBytes(15, 10, 'b'), itemOfBytes(1, 8, 'e')};
  const std::string full = whole.bytes();  // items at 36, 50, 64; ends at 76

  struct Case {
    const char* name;
    std::string bytes;
    std::size_t items;
    bool complete;
    int requestId;
  };
  Body countTooLarge = whole;
  // A million items are announced but only three are sent: the three are kept and the message is
  // incomplete, just as with a count of exactly kMaxItemCount.
  countTooLarge.itemCountOverride = 1000000;
  Body countAtTheLimit = whole;
  countAtTheLimit.itemCountOverride = static_cast<int64_t>(proto::Message::kMaxItemCount);
  // A body cut inside the request id loses that too, so requestId reads 0, and a cut inside an
  // item drops that item and all after it. For example, 45 bytes ends inside the first payload
  // (bytes 40 to 49), so no item is kept.
  const Case cases[] = {
      {"whole", full, 3, true, 5},
      {"trailing bytes are ignored", full + "junk", 3, true, 5},
      {"inside the request id", full.substr(0, 34), 0, false, 0},
      {"inside the first item header", full.substr(0, 38), 0, false, 5},
      {"inside the first payload", full.substr(0, 45), 0, false, 5},
      {"after the first item", full.substr(0, 50), 1, false, 5},
      {"inside the last payload", full.substr(0, 75), 2, false, 5},
      {"more items announced than sent", countTooLarge.bytes(), 3, false, 5},
      {"item count the largest body could hold", countAtTheLimit.bytes(), 3, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log->clear();
    auto message = proto::Message::cut(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->items().size(), c.items);
    EXPECT_EQ(message->complete(), c.complete);
    EXPECT_EQ(message->requestId(), c.requestId);
    EXPECT_EQ(message->messageId(), 0x100051u);
    const auto lines = warnings();
    // There is exactly one warning for each incomplete message, and it names the message id in hex
    // and the body size in bytes.
    EXPECT_EQ(lines.size(), c.complete ? 0u : 1u);
    if (!c.complete && !lines.empty()) {
      EXPECT_NE(lines[0].find("0x100051"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(std::to_string(c.bytes.size()) + " bytes"), std::string::npos) << lines[0];
    }
  }
}

// A count that no body the transport delivers could hold, even with every
// item empty, is a corrupt header: nothing of the message is delivered.
TEST_F(ProtocolMessageBounds, CountNoBodyCouldHoldIsRefusedWithOneWarning) {
  struct Case {
    const char* name;
    int64_t count;
    uint8_t reqIdPresent;
  };
  // Counts above kMaxItemCount are refused with or without a request id word.
  const Case cases[] = {
      {"one more than the largest body holds", static_cast<int64_t>(proto::Message::kMaxItemCount) + 1, 1},
      {"all bits set", 0xFFFFFFFF, 1},
      {"all bits set, no request id", 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body body;
    body.messageId = 0x100053;
    body.reqIdPresent = c.reqIdPresent;
    body.requestId = 9;
    body.items = {itemOfBytes(8, 10, 'o'), itemOfBytes(1, 132, 'e')};
    body.itemCountOverride = c.count;
    // The 4096 zero bytes would read as further empty items, so the refusal rests on the count
    // alone, not on what the body holds.
    const std::string bytes = body.bytes() + std::string(4096, '\0');
    m_log->clear();
    EXPECT_FALSE(proto::Message::cut(bytes.data(), bytes.size()));
    const auto lines = warnings();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("0x100053"), std::string::npos) << lines[0];
    // The cast to uint32_t makes the all-bits count print as 4294967295, which is how the warning
    // writes it.
    EXPECT_NE(lines[0].find(std::to_string(static_cast<uint32_t>(c.count)) + " items"), std::string::npos)
        << lines[0];
  }
}

TEST_F(ProtocolMessageBounds, BodyShorterThanItsHeaderIsRefused) {
  const std::string full = Body{}.bytes();
  // Each length under the 32-byte header is refused with one warning.
  for (std::size_t length : {0u, 1u, 31u}) {
    SCOPED_TRACE(length);
    m_log->clear();
    EXPECT_FALSE(proto::Message::cut(full.data(), length));
    EXPECT_EQ(warnings().size(), 1u);
  }
  // A null body is refused whatever length it claims.
  EXPECT_FALSE(proto::Message::cut(nullptr, 100));
  Body noRequestId;
  noRequestId.reqIdPresent = 0;
  const std::string headerOnly = noRequestId.bytes();
  // Exactly 32 bytes with no request id make a whole header, and the message is accepted.
  EXPECT_TRUE(proto::Message::cut(headerOnly.data(), 32));
}

}  // namespace
