/*
 * Checks that the encoder lays messages out byte for byte as the protocol reads them. A message
 * starts with a 32-byte header: the transport key, a 64-bit request sequence, the request id flag
 * and last flag, the item count, the body length and the message id. A 4-byte request id follows
 * when the flag says so, then each item as a 16-bit type, a 16-bit length and the record bytes.
 * Two requests are compared with literal bytes, every form with the testbody builder, and every
 * request kind with the protocol's table and with proto::Message::cut reading it back.
 */
#include "TradeApi/protocol/Encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BodyBuilder.h"
#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/Message.h"
#include "TradeApi/protocol/RequestKinds.h"

namespace {

using namespace Veko;

// Copies the whole output as unsigned bytes, so it compares with hex literals whatever the
// signedness of char.
std::vector<unsigned char> bytesOf(const Encoder& e) {
  const auto* p = reinterpret_cast<const unsigned char*>(e.data());
  return std::vector<unsigned char>(p, p + e.size());
}

// Keeps the first n bytes; an n past the end would pad with zeros, so callers pass no more than
// the size they already asserted.
std::vector<unsigned char> head(const Encoder& e, std::size_t n) {
  auto all = bytesOf(e);
  all.resize(n);
  return all;
}

TEST(ProtocolEncoder, LoginRequestWithRequestIdZero) {
  ReqUserLoginField login{};
  // Every byte is 0x5A, so a record byte the encoder dropped, moved or zeroed makes the comparison
  // after the header fail.
  std::memset(&login, 0x5A, sizeof login);
  auto encoder = encodeRequest(Requests::kUserLogin, 0, login);
  ASSERT_TRUE(encoder);
  // 244 is 32 header bytes, 4 for the request id, 4 for the item header and the 204-byte login
  // record.
  ASSERT_EQ(encoder->size(), 244u);
  // bodyLength counts everything after the 32-byte header, 4 + 4 + 204 = 212 (0xD4); the item
  // header holds type and length as two little-endian 16-bit values, 0x0002 and 0x00CC.
  const std::vector<unsigned char> expected = {
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // transportKey, reserved
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // requestSeq
      0x01, 0x4C, 0x00, 0x00,                          // reqIdPresent, 'L'
      0x01, 0x00, 0x00, 0x00,                          // itemCount
      0xD4, 0x00, 0x00, 0x00,                          // bodyLength 212
      0x00, 0x00, 0x10, 0x00,                          // messageId 0x100000
      0x00, 0x00, 0x00, 0x00,                          // request id
      0x02, 0x00, 0xCC, 0x00,                          // item type 2, length 204
  };
  EXPECT_EQ(head(*encoder, 40), expected);
  // The record follows the 40 header bytes unchanged.
  EXPECT_EQ(std::memcmp(encoder->data() + 40, &login, sizeof login), 0);
}

TEST(ProtocolEncoder, OrderInsertWithRequestIdSeven) {
  OrderInsertField order{};
  order.Price = 10.5;
  auto encoder = encodeRequest(Requests::kOrderInsert, 7, order);
  ASSERT_TRUE(encoder);
  // 600 = 40 + 560, and bodyLength 0x238 = 568 = 4 + 4 + 560.
  ASSERT_EQ(encoder->size(), 600u);
  const std::vector<unsigned char> expected = {
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // requestSeq 7
      0x01, 0x4C, 0x00, 0x00,                          //
      0x01, 0x00, 0x00, 0x00,                          // itemCount 1
      0x38, 0x02, 0x00, 0x00,                          // bodyLength 568
      0x04, 0x00, 0x10, 0x00,                          // messageId 0x100004
      0x07, 0x00, 0x00, 0x00,                          // request id 7
      0x1A, 0x00, 0x30, 0x02,                          // item type 26, length 560
  };
  EXPECT_EQ(head(*encoder, 40), expected);
  EXPECT_EQ(std::memcmp(encoder->data() + 40, &order, sizeof order), 0);
}

TEST(ProtocolEncoder, NegativeRequestIdIsTwosComplementInBothPlaces) {
  // A one-byte record, so the message is 32 + 4 + 4 + 1 = 41 bytes with the record last.
  const Msg100066Request one{{'x'}};
  auto encoder = encodeRequest(Requests::kMsg100066, -1, one);
  ASSERT_TRUE(encoder);
  const auto bytes = bytesOf(*encoder);
  // Request id -1 fills the 64-bit requestSeq at bytes 8 to 15 with 0xFF, as sign extension gives,
  // and likewise the 32-bit request id word at bytes 32 to 35.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 8, bytes.begin() + 16),
            std::vector<unsigned char>(8, 0xFF));
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 32, bytes.begin() + 36),
            std::vector<unsigned char>(4, 0xFF));
  EXPECT_EQ(bytes.size(), 32u + 4 + 4 + 1);
  EXPECT_EQ(bytes.back(), 'x');
}

// Every form the encoder writes, against the body builder that knows the
// layout independently. The builder leaves requestSeq zero (no receiver reads
// it); the expectation puts in the request id, sign-extended.
std::string withRequestSeq(std::string body, int requestId) {
  // Going through int64_t sign-extends: -2 becomes 0xFFFFFFFFFFFFFFFE, whose low word 0xFFFFFFFE
  // goes at byte 8 and high word 0xFFFFFFFF at byte 12, both little-endian.
  const auto seq = static_cast<uint64_t>(static_cast<int64_t>(requestId));
  testbody::putU32(body, 8, static_cast<uint32_t>(seq));
  testbody::putU32(body, 12, static_cast<uint32_t>(seq >> 32));
  return body;
}

// A byte-exact copy, NULs included, to compare with the builder's string.
std::string textOf(const Encoder& encoder) {
  return std::string(encoder.data(), encoder.size());
}

TEST(ProtocolEncoder, EveryFormMatchesTheIndependentLayout) {
  OrderInsertField insert{};
  copyText(insert.Code, "00700");
  insert.Price = 10.5;
  OrderField order{};
  copyText(order.OrdID, "SIM0000007");
  TradeField trade{};
  copyText(trade.TrdID, "TRD0000001");
  RspInfoField info{};
  info.ErrorID = 20105;
  copyText(info.ErrorMsg, "bad quantity");
  const Msg100066Request one{{'x'}};

  struct Case {
    const char* name;
    Encoder encoder;
    testbody::Body expected;
  };
  using testbody::itemOf;
  // Body fields in order are message id, request id flag, last flag, request id and items. Replies
  // write 'M' when more follow and 'L' on the last; pushes carry flag 0 and request id 0, and
  // forms without items have no item bytes at all.
  const Case cases[] = {
      {"request",
       Encoder(MessageIDType::ReqOrderInsert, 7).add(26, insert),
       {0x100004, 1, 'L', 7, {itemOf(26, insert)}}},
      {"request with a negative request id",
       Encoder::request(MessageIDType::ReqMsg100066, -2).add(6, one),
       {0x100066, 1, 'L', static_cast<uint32_t>(-2), {itemOf(6, one)}}},
      {"reply, more to follow",
       Encoder::reply(MessageIDType::RspQryOrder, 12345, false).add(9, order).add(1, info),
       {0x100053, 1, 'M', 12345, {itemOf(9, order), itemOf(1, info)}}},
      {"reply, last",
       Encoder::reply(MessageIDType::RspQryOrder, 12345, true).add(9, order).add(1, info),
       {0x100053, 1, 'L', 12345, {itemOf(9, order), itemOf(1, info)}}},
      {"reply without items",
       Encoder::reply(MessageIDType::RspModifyPassword, 3, true),
       {0x101113, 1, 'L', 3, {}}},
      {"push",
       Encoder::push(MessageIDType::PushTrade).add(21, trade),
       {0x100031, 0, 'L', 0, {itemOf(21, trade)}}},
      {"push without items", Encoder::push(MessageIDType::PushOrder), {0x100030, 0, 'L', 0, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Body keeps the request id unsigned; casting back to int lets -2 sign-extend into requestSeq,
    // and forms without a request id expect requestSeq zero.
    const int requestId = static_cast<int>(c.expected.requestId);
    EXPECT_EQ(textOf(c.encoder), withRequestSeq(c.expected.bytes(), c.expected.reqIdPresent ? requestId : 0));
  }
}

// The request kinds as the protocol defines them: operation, message id,
// item type and record size.
struct ExpectedKind {
  std::string operation;
  uint32_t messageId;
  uint16_t itemType;
  uint16_t recordSize;
};

// Compared with Requests::kAll position by position, so rows must stay in that table's order.
const ExpectedKind kExpectedKinds[] = {
    {"reqUserLogin", 0x100000, 2, 204},
    {"reqMsg100002", 0x100002, 4, 43},
    {"reqMsg100102", 0x100102, 18, 4},
    {"reqMsg101106", 0x101106, 59, 8},
    {"reqMsg100112", 0x100112, 16, 4},
    {"reqMsg100066", 0x100066, 6, 1},
    {"reqMsg100110", 0x100110, 12, 36},
    {"reqQryAccount", 0x100104, 10, 48},
    {"reqMsg100164", 0x100164, 24, 43},
    {"reqMsg100178", 0x100178, 22, 140},
    {"reqMsg200013", 0x200013, 82, 27},
    {"reqQryPosition", 0x100050, 14, 104},
    {"reqOrderInsert", 0x100004, 26, 560},
    {"reqOrderCancel", 0x100008, 28, 592},
    {"reqOrderUpdate", 0x100006, 30, 600},
    {"reqQryOrder", 0x100052, 8, 140},
    {"reqQryTrade", 0x100056, 20, 164},
    {"reqMsg200000", 0x200000, 61, 40},
    {"reqQryIPOInstrumentQty", 0x200002, 63, 40},
    {"reqMsg200006", 0x200006, 65, 512},
    {"reqMsg200008", 0x200008, 66, 520},
    {"reqMsg200085", 0x200085, 332, 560},
    {"reqMsg200004", 0x200004, 67, 100},
    {"reqCondOrderInsert", 0x1100001, 96, 312},
    {"reqCondOrderCancel", 0x1100005, 98, 112},
    {"reqCondOrderUpdate", 0x1100003, 100, 312},
    {"reqQueryCondOrderDetail", 0x1100008, 103, 152},
    {"reqModifyPassword", 0x101112, 40, 83},
    {"reqStockLoanOrderInsert", 0x200060, 304, 204},
    {"reqStockLoanOrderCancel", 0x200062, 306, 216},
    {"reqQueryStockLoanOrder", 0x200064, 308, 156},
    {"reqQueryStockLoanTrade", 0x200066, 309, 144},
    {"reqQueryStockLoanPosition", 0x200068, 310, 96},
};

TEST(ProtocolEncoder, RequestKindTableMatchesTheProtocol) {
  // Equal counts are asserted first, so the index loop cannot read past kAll.
  ASSERT_EQ(std::size(Requests::kAll), std::size(kExpectedKinds));
  for (std::size_t i = 0; i < std::size(kExpectedKinds); ++i) {
    const ExpectedKind& want = kExpectedKinds[i];
    const RequestKind& kind = *Requests::kAll[i];
    SCOPED_TRACE(want.operation);
    EXPECT_EQ(kind.operation, want.operation);
    EXPECT_EQ(static_cast<uint32_t>(kind.messageId), want.messageId);
    EXPECT_EQ(kind.itemType, want.itemType);
    EXPECT_EQ(kind.recordSize, want.recordSize);
  }
}

// Every kind encodes to a message that the cutter reads back unchanged.
TEST(ProtocolEncoder, EveryKindRoundTripsThroughTheCutter) {
  for (const RequestKind* kind : Requests::kAll) {
    SCOPED_TRACE(kind->operation);
    std::vector<char> record(kind->recordSize);
    // Bytes i*7+1 differ from their neighbours, so a shifted or cut copy fails the memcmp; the
    // char cast wraps past 255.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + 1);
    // The untyped overload takes message id, item type, record pointer, length and request id.
    auto encoder = encodeRequest(kind->messageId, kind->itemType, record.data(), record.size(), 12345);
    ASSERT_TRUE(encoder);
    // One item: 40 bytes of headers plus the record.
    ASSERT_EQ(encoder->size(), 40u + kind->recordSize);

    auto message = proto::Message::cut(encoder->data(), encoder->size());
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->complete());
    EXPECT_EQ(message->messageId(), static_cast<uint32_t>(kind->messageId));
    EXPECT_EQ(message->requestId(), 12345);
    // A request is always sent as a single, last message.
    EXPECT_TRUE(message->isLast());
    ASSERT_EQ(message->items().size(), 1u);
    ASSERT_NE(message->record(), nullptr);
    EXPECT_EQ(message->record()->itemType, kind->itemType);
    ASSERT_EQ(message->record()->itemLength, kind->recordSize);
    EXPECT_EQ(std::memcmp(message->record()->payload, record.data(), record.size()), 0);
    // No kind in the table uses item type 1, the error item type, so no error item is found.
    EXPECT_EQ(message->rspInfoItem(), nullptr);
  }
}

TEST(ProtocolEncoder, RefusesItemsItCannotDescribe) {
  // 65536 cannot be written in the 16-bit item length, so it is refused while 65535 is accepted; a
  // null record with a nonzero length is refused too.
  const std::vector<char> big(65536, 'b');
  EXPECT_FALSE(encodeRequest(MessageIDType::ReqMsg200085, 332, big.data(), big.size(), 1));
  EXPECT_TRUE(encodeRequest(MessageIDType::ReqMsg200085, 332, big.data(), 65535, 1));
  EXPECT_FALSE(encodeRequest(MessageIDType::ReqMsg200085, 332, nullptr, 560, 1));

  // A record of the wrong type for its kind.
  const QryOrderField query{};
  // The typed overload checks the record type against the kind: QryOrderField is accepted for
  // kQryOrder and refused for kQryTrade.
  EXPECT_FALSE(encodeRequest(Requests::kQryTrade, 1, query));
  EXPECT_TRUE(encodeRequest(Requests::kQryOrder, 1, query));
}

TEST(ProtocolEncoder, AppendedItemsUpdateCountAndLength) {
  Encoder encoder(MessageIDType::ReqCondOrderInsert, 3);
  const RespCondOrderInsert reply{};
  ASSERT_TRUE(encoder.appendItem(98, &reply, sizeof reply));
  // An item with no payload is allowed, given a null pointer and zero length.
  ASSERT_TRUE(encoder.appendItem(1, nullptr, 0));
  auto message = proto::Message::cut(encoder.data(), encoder.size());
  ASSERT_TRUE(message);
  ASSERT_EQ(message->items().size(), 2u);
  EXPECT_EQ(message->items()[1]->itemLength, 0u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(encoder.data());
  // appendItem rewrites the item count in the header after each item.
  EXPECT_EQ(bytes[20], 2);                               // itemCount
  // The low 16 bits of bodyLength: the request id word, the first item with its 4-byte header, and
  // the empty item's 4-byte header.
  EXPECT_EQ(bytes[24] | (bytes[25] << 8), 4 + 116 + 4);  // bodyLength
}

}  // namespace
