/*
 * Unit tests of the request builders, run without a gateway or front. buildOrderInsert and
 * buildOrderUpdate take a parsed JSON document, a user and an account, and fill a fixed-layout
 * record. They return an error that carries an id, or nothing on success. The tests pin the order
 * in which checks are made, the numeric codes and defaults written into the record, and the
 * cutting of text to fixed field widths without splitting a UTF-8 character. buildOrderCancel and
 * cancellableStatus work from an order record that is already cached.
 */
#include "RestAPI/OrderRequests.h"

#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Veko::Gateway {
namespace {

// A parse failure is reported, but the document is still returned so the test can go on and show
// what the builder does with it.
JsonDoc parsed(const std::string& text) {
  JsonDoc doc;
  EXPECT_TRUE(doc.parse(text)) << text;
  return doc;
}

// Collapses the builder result to 0 on success or the error id, with fixed user "u" and account
// "a".
int errorOfInsert(const std::string& json) {
  OrderInsertField record;
  const auto error = buildOrderInsert(parsed(json), "u", "a", record);
  return error ? error->id : 0;
}

TEST(OrderInsertRequest, ReportsTheFirstFailingCheck) {
  struct Case {
    const char* json;
    int error;
  };
  // The first failing check wins. {"exchange":"XX","side":"sell","qty":0,"type":"?"} has four
  // faults but gives 1009. Exchange must match exactly: lowercase, a trailing space and "" all
  // fail. An empty symbol counts as missing. A qty that is negative, non-numeric, absent or beyond
  // double range ("1e400") gives 1003. A missing or lowercase type gives 1005. Limit and Limit-E
  // need a positive price no greater than 500000, and "nan" is refused.
  const Case cases[] = {
      {R"({"exchange":"hkex","symbol":"1","side":"BUY","qty":1,"type":"Market"})", 1009},
      {R"({"exchange":"HKEX ","symbol":"1","side":"BUY","qty":1,"type":"Market"})", 1009},
      {R"({"exchange":"","symbol":"1","side":"BUY","qty":1,"type":"Market"})", 1009},
      {R"({"exchange":"XX","side":"sell","qty":0,"type":"?"})", 1009},
      {R"({"exchange":"HKEX","side":"BUY","qty":1,"type":"Market"})", 1008},
      {R"({"exchange":"HKEX","symbol":"","side":"??","qty":0})", 1008},
      {R"({"exchange":"HKEX","symbol":"1","side":"buy","qty":1,"type":"Market"})", 1004},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","open_close":"open","qty":0})", 1006},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":0,"tif":"GTC","type":"Market"})", 1003},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":-5,"type":"Market"})", 1003},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":"abc","type":"Market"})", 1003},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","type":"Market"})", 1003},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":"1e400","type":"Market"})", 1003},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"tif":"GTC","type":"?"})", 1007},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"type":"limit","price":0})", 1005},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1})", 1005},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"type":"Limit"})", 1002},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"type":"Limit","price":0})", 1002},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"type":"Limit-E","price":-1})", 1002},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"type":"Limit","price":500000.01})", 1002},
      {R"({"exchange":"HKEX","symbol":"1","side":"BUY","qty":1,"type":"Limit","price":"nan"})", 1002},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOfInsert(c.json), c.error) << c.json;
}

TEST(OrderInsertRequest, FillsTheRecordWithDefaults) {
  struct Case {
    const char* json;
    // The numeric codes the builder writes for each enumerated field, and the price and quantity
    // it stores.
    int exch, side, openClose, tif, ordType, limitDayFlag, extra;
    double price, qty;
  };
  // Exchanges map to HKEX 1, US 2, SSE 3, SZSE 4 and USOTC 6. BUY is 1 and SELL is 2. An
  // open_close that is absent or empty follows the side: 1 for BUY, 2 for SELL. tif defaults to 1,
  // IOC is 2 and AC is 4. Market is 1, Limit 2 and Limit-E 3. A Market order stores price 0 even
  // when "999999" is sent. allow_eth sets Extra only for "YES", not for "yes". The fractional qty
  // of 2.5 is kept.
  const Case cases[] = {
      {R"({"exchange":"HKEX","symbol":"00700","side":"BUY","qty":"100","type":"Limit","price":"320.5"})", 1,
       1, 1, 1, 2, 1, 0, 320.5, 100},
      {R"({"exchange":"US","symbol":"A","side":"SELL","qty":7,"type":"Market","price":"999999"})", 2, 2, 2, 1,
       1, 0, 0, 0, 7},
      {R"({"exchange":"SSE","symbol":"A","side":"SELL","open_close":"OPEN","qty":1,"type":"Limit",)"
       R"("tif":"IOC","price":500000})",
       3, 2, 1, 2, 2, 0, 0, 500000, 1},
      {R"({"exchange":"SZSE","symbol":"A","side":"BUY","open_close":"CLOSE","qty":2.5,"type":"Limit-E",)"
       R"("tif":"AC","price":1,"allow_eth":"YES"})",
       4, 1, 2, 4, 3, 0, 1, 1, 2.5},
      {R"({"exchange":"USOTC","symbol":"A","side":"BUY","open_close":"","qty":1,"type":"Limit","tif":"",)"
       R"("price":0.5,"allow_eth":"yes"})",
       6, 1, 1, 1, 2, 1, 0, 0.5, 1},
  };
  for (const Case& c : cases) {
    OrderInsertField r;
    ASSERT_FALSE(buildOrderInsert(parsed(c.json), "trader", "ACC1", r)) << c.json;
    EXPECT_EQ(r.Exch, c.exch) << c.json;
    EXPECT_EQ(r.Side, c.side) << c.json;
    EXPECT_EQ(r.OpenClose, c.openClose) << c.json;
    EXPECT_EQ(r.TIF, c.tif) << c.json;
    EXPECT_EQ(r.OrdType, c.ordType) << c.json;
    EXPECT_EQ(r.LimitDayFlag, c.limitDayFlag) << c.json;
    EXPECT_EQ(r.Extra, c.extra) << c.json;
    EXPECT_EQ(r.Price, c.price) << c.json;
    EXPECT_EQ(r.Qty, c.qty) << c.json;
    EXPECT_EQ(r.InputWay, 6);
    EXPECT_EQ(fieldText(r.User), "trader");
    EXPECT_EQ(fieldText(r.Acct), "ACC1");
    // InputWay is always 6 and Vol always 0, whatever the request says.
    EXPECT_EQ(r.Vol, 0);
  }
}

TEST(OrderInsertRequest, CutsLongTextsToTheirFields) {
  // Each 40-byte input is longer than every field. UserOrdID, Code and User keep 31 bytes, and
  // Acct keeps 15.
  const std::string clord(40, 'c');
  const std::string symbol(40, 's');
  OrderInsertField r;
  // Filling every byte with 0x5a makes any field the builder leaves unwritten visible in the
  // checks below.
  std::memset(&r, 0x5a, sizeof(r));
  ASSERT_FALSE(buildOrderInsert(parsed(R"({"clord_id":")" + clord + R"(","exchange":"HKEX","symbol":")" +
                                       symbol + R"(","side":"BUY","qty":1,"type":"Market"})"),
                                std::string(40, 'u'), std::string(40, 'a'), r));
  EXPECT_EQ(fieldText(r.UserOrdID), clord.substr(0, 31));
  EXPECT_EQ(fieldText(r.Code), symbol.substr(0, 31));
  EXPECT_EQ(fieldText(r.User), std::string(31, 'u'));
  EXPECT_EQ(fieldText(r.Acct), std::string(15, 'a'));
  // Zeroed first: nothing of the caller's garbage survives.
  EXPECT_EQ(fieldText(r.BrokerID), "");
  EXPECT_EQ(r.DestID, 0);
  EXPECT_EQ(r.AuxValue, 0);
}

TEST(OrderInsertRequest, CutsTextsOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const std::string e = "\xc3\xa9";              // 2 bytes
  const std::string han = "\xe4\xb8\xad";       // 3 bytes
  const std::string emoji = "\xf0\x9f\x98\x80";  // 4 bytes
  // Texts are cut at 31 bytes, and a multibyte character that would cross that limit is dropped
  // whole. For example, 30 'c' plus the 2-byte é is 32 bytes, so only the 30 'c' remain, while 29
  // 'c' plus é is exactly 31 and survives with the 'x' cut. Eleven 3-byte characters are 33 bytes,
  // so ten (30 bytes) are kept.
  const Case cases[] = {
      {std::string(30, 'c') + e, std::string(30, 'c')},
      {std::string(29, 'c') + e + "x", std::string(29, 'c') + e},
      {std::string(29, 'c') + han, std::string(29, 'c')},
      {std::string(28, 'c') + han + "x", std::string(28, 'c') + han},
      {std::string(30, 'c') + emoji, std::string(30, 'c')},
      {std::string(27, 'c') + emoji + emoji, std::string(27, 'c') + emoji},
      {han + han + han + han + han + han + han + han + han + han + han, han + han + han + han + han + han + han +
                                                                           han + han + han},
  };
  for (const Case& c : cases) {
    OrderInsertField r;
    ASSERT_FALSE(buildOrderInsert(parsed(R"({"clord_id":")" + c.text + R"(","exchange":"HKEX","symbol":")" +
                                         c.text + R"(","side":"BUY","qty":1,"type":"Market"})"),
                                  "u", "a", r));
    EXPECT_EQ(fieldText(r.UserOrdID), c.kept) << c.text;
    EXPECT_EQ(fieldText(r.Code), c.kept) << c.text;
  }
  OrderUpdateField update;
  // OrdID holds 20 bytes. 19 '1' plus é would be 21 bytes, so é is dropped and 19 bytes remain.
  ASSERT_FALSE(buildOrderUpdate(parsed(R"({"order_id":")" + std::string(19, '1') + e + R"(","qty":2})"), "u",
                                "a", update));
  EXPECT_EQ(fieldText(update.OrdID), std::string(19, '1'));
}

TEST(OrderUpdateRequest, ChecksPriceThenQuantity) {
  struct Case {
    const char* json;
    int error;
    double price;
  };
  // Price is checked before qty: price -0.01 with qty 0 gives 1002. Unlike insert, modify accepts
  // price 0, and a missing price also becomes 0. A missing qty gives 1003. An empty order_id is
  // not refused by the builder.
  const Case cases[] = {
      {R"({"order_id":"SIM1","price":0,"qty":1})", 0, 0},
      {R"({"order_id":"SIM1","qty":"3"})", 0, 0},
      {R"({"order_id":"","price":500000,"qty":1})", 0, 500000},
      {R"({"order_id":"SIM1","price":-0.01,"qty":0})", 1002, 0},
      {R"({"order_id":"SIM1","price":500000.5,"qty":1})", 1002, 0},
      {R"({"order_id":"SIM1","price":10,"qty":0})", 1003, 0},
      {R"({"order_id":"SIM1","price":10})", 1003, 0},
  };
  for (const Case& c : cases) {
    OrderUpdateField r;
    const auto error = buildOrderUpdate(parsed(c.json), "u", "a", r);
    EXPECT_EQ(error ? error->id : 0, c.error) << c.json;
    if (!error) {
      EXPECT_EQ(r.Price, c.price) << c.json;
    }
  }
  OrderUpdateField r;
  // The 24-digit id is cut to the 20 bytes of OrdID. Code is left empty, because modify carries no
  // symbol.
  ASSERT_FALSE(buildOrderUpdate(parsed(R"({"order_id":"123456789012345678901234","qty":2})"), "u", "a", r));
  EXPECT_EQ(fieldText(r.OrdID), "12345678901234567890");
  EXPECT_EQ(r.Qty, 2);
  EXPECT_EQ(r.InputWay, 6);
  EXPECT_EQ(fieldText(r.Code), "");
}

TEST(OrderCancelRequest, OnlyLiveOrdersAreCancellable) {
  // Only statuses 1 to 3 are cancellable. Sweeping -1 to 10 also covers values just outside that
  // range.
  for (int status = -1; status <= 10; ++status) {
    EXPECT_EQ(cancellableStatus(status), status >= 1 && status <= 3) << status;
  }
  OrderField order;
  // The order is zeroed first so that only the fields set below can reach the cancel record.
  std::memset(&order, 0, sizeof(order));
  order.Exch = 2;
  copyText(order.Code, "AAPL");
  copyText(order.OrdID, "SIM0000009");
  OrderCancelField r;
  // Exch, Code and OrdID come from the cached order, and User and Acct come from the arguments.
  buildOrderCancel(order, "user", "ACC", r);
  EXPECT_EQ(r.Exch, 2);
  EXPECT_EQ(fieldText(r.Code), "AAPL");
  EXPECT_EQ(fieldText(r.OrdID), "SIM0000009");
  EXPECT_EQ(fieldText(r.User), "user");
  EXPECT_EQ(fieldText(r.Acct), "ACC");
  EXPECT_EQ(r.InputWay, 6);
}

}  // namespace
}  // namespace Veko::Gateway
