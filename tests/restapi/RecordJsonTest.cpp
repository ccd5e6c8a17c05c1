/*
 * Pins the JSON that the record writers produce for order, trade, position and account structs:
 * member names, their order, how coded numbers become words and how numbers are printed. Each test
 * fills a zeroed struct, runs one writer into a TreeMembers document and compares its pretty text
 * with a string built by object(). The text test instead reads single members back, checking that
 * fixed-size char fields end at their NUL or at their own end.
 */
#include "RestAPI/RecordJson.h"

#include "support/TreeAnswer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Veko::Gateway {
namespace {

// Default-initialising a plain struct leaves its bytes undefined, so every record is zeroed first:
// unset numbers read as 0, unset texts as empty, and bytes past each strcpy stay zero.
template <typename Record>
Record zeroed() {
  Record record;
  std::memset(&record, 0, sizeof(record));
  return record;
}

// Members one per line, as the pretty writer puts them at the first level.
std::string object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string text = "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Every value is quoted, so the writers are expected to emit numbers as JSON strings too, e.g.
    // qty as "100".
    text += "    \"" + members[i].first + "\": \"" + members[i].second + "\"";
    // Commas go between members only; an empty list gives just the two braces on their own lines.
    text += i + 1 < members.size() ? ",\n" : "\n";
  }
  return text + "}\n";
}

// A partly filled order, 40 of 100 traded, whose coded fields each have a known word; the first
// test overrides Extra, TIF and OrdType per case.
Veko::OrderField sampleOrder() {
  auto order = zeroed<Veko::OrderField>();
  std::strcpy(order.Acct, "ACC1");
  std::strcpy(order.UserOrdID, "my-1");
  std::strcpy(order.OrdID, "O100");
  order.Exch = 1;
  std::strcpy(order.Code, "00700");
  order.OrdType = 2;
  order.Side = 1;
  order.OpenClose = 1;
  order.Price = 350.2;
  order.Qty = 100;
  order.Status = 3;
  order.TradeQty = 40;
  order.RemainQty = 60;
  order.TIF = 1;
  order.InsertDate = 20210409;
  order.InsertTime = 93001;
  order.UpdateDate = 20210409;
  order.UpdateTime = 93105;
  order.ErrorID = 0;
  std::strcpy(order.OrdStatusInfo, "ok");
  return order;
}

TEST(RecordJson, OrderMembersInOrder) {
  struct Case {
    const char* name;
    int extra;
    int tif;
    int ordType;
    bool allowEth;
    const char* tifText;
    const char* typeText;
  };
  // Extra 1 is the only case here that appends allow_eth; TIF 3 and OrdType 4 have no word and
  // come out as Unknown.
  const Case cases[] = {
      {"regular hours", 0, 1, 2, false, "DAY", "Limit"},
      {"outside regular hours", 1, 4, 3, true, "AC", "Limit-E"},
      {"extra other than 1", 2, 3, 4, false, "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    auto order = sampleOrder();
    order.Extra = c.extra;
    order.TIF = c.tif;
    order.OrdType = c.ordType;
    // Exchange 1, Side 1, OpenClose 1 and Status 3 from sampleOrder map to HKEX, BUY, OPEN and
    // PARTIALLY_FILLED.
    std::vector<std::pair<std::string, std::string>> members = {
        {"account", "ACC1"},
        {"clord_id", "my-1"},
        {"order_id", "O100"},
        {"exchange", "HKEX"},
        {"symbol", "00700"},
        {"type", c.typeText},
        {"side", "BUY"},
        {"open_close", "OPEN"},
        {"price", "350.2"},
        {"qty", "100"},
        {"status", "PARTIALLY_FILLED"},
        {"trade_qty", "40"},
        {"remain_qty", "60"},
        {"tif", c.tifText},
        {"insert_date", "20210409"},
        {"insert_time", "93001"},
        {"update_date", "20210409"},
        {"update_time", "93105"},
        {"error_id", "0"},
        {"error_msg", "ok"},
    };
    // The flag goes last, after error_msg, and is absent rather than NO when Extra is not 1.
    if (c.allowEth) members.push_back({"allow_eth", "YES"});
    Veko::Test::TreeMembers doc;
    writeOrderJson(order, doc);
    EXPECT_EQ(doc.toString(), object(members)) << c.name;
  }
}

TEST(RecordJson, TextsStopAtNulAndAtTheirField) {
  auto order = sampleOrder();
  // With no NUL anywhere in Acct, the writer must stop at the field's size, 16, instead of reading
  // on.
  std::memset(order.Acct, 'A', sizeof(order.Acct));  // no NUL in the whole field
  order.Pad27[0] = 'Z';
  // The NUL after O1 ends the text; the junk behind it must not appear.
  std::memcpy(order.OrdID, "O1\0junk", 7);
  std::memset(order.OrdStatusInfo, 'm', sizeof(order.OrdStatusInfo));
  order.ExecType = 0x41414141;  // bytes after the message field
  Veko::Test::TreeMembers doc;
  writeOrderJson(order, doc);
  EXPECT_EQ(doc.getString("account"), std::string(16, 'A'));
  EXPECT_EQ(doc.getString("order_id"), "O1");
  // 128 is the size of OrdStatusInfo, so the message must end at its field despite the nonzero
  // ExecType.
  EXPECT_EQ(doc.getString("error_msg"), std::string(128, 'm'));
}

TEST(RecordJson, TradeMembersInOrder) {
  auto trade = zeroed<Veko::TradeField>();
  std::strcpy(trade.Acct, "ACC1");
  trade.Exch = 5;
  std::strcpy(trade.Code, "AAPL");
  std::strcpy(trade.OrdID, "O7");
  trade.Side = 2;
  trade.OpenClose = 2;
  trade.Qty = 12.5;
  trade.Price = 0.00001;
  std::strcpy(trade.TrdID, "T9");
  trade.TradeDate = 20210408;
  trade.TradeTime = 153000;
  Veko::Test::TreeMembers doc;
  writeTradeJson(trade, doc);
  EXPECT_EQ(doc.toString(), object({{"account", "ACC1"},
                                    {"exchange", "Unknown"},
                                    {"symbol", "AAPL"},
                                    {"order_id", "O7"},
                                    {"side", "SELL"},
                                    {"open_close", "CLOSE"},
                                    {"qty", "12.5"},
                                    {"price", "0"},
                                    {"trade_id", "T9"},
                                    {"trade_date", "20210408"},
                                    {"trade_time", "153000"}}));
}

// Exchange 6 reads USOTC, OpenPrice 1.23456 becomes cost_px 1.2346, and the volume fields come out
// under *_qty names.
TEST(RecordJson, PositionMembersInOrder) {
  auto position = zeroed<Veko::PositionField>();
  std::strcpy(position.Acct, "ACC1");
  position.Exch = 6;
  std::strcpy(position.Code, "OTCX");
  position.OpenPrice = 1.23456;
  position.Vol = 300;
  position.PreVol = 200;
  position.FrozenVol = 50;
  position.CanCloseVol = 150;
  position.TrdDay = 20210409;
  position.LastPrice = 99;  // not shown
  Veko::Test::TreeMembers doc;
  writePositionJson(position, doc);
  EXPECT_EQ(doc.toString(), object({{"account", "ACC1"},
                                    {"exchange", "USOTC"},
                                    {"symbol", "OTCX"},
                                    {"cost_px", "1.2346"},
                                    {"total_qty", "300"},
                                    {"pre_qty", "200"},
                                    {"frozen_qty", "50"},
                                    {"closeable_qty", "150"},
                                    {"trading_day", "20210409"}}));
}

TEST(RecordJson, AccountMembersInOrder) {
  struct Case {
    int subType;
    int accountType;
    int currency;
    double arrears;
    const char* subtypeText;
    const char* typeText;
    const char* currencyText;
    const char* arrearsText;
  };
  // Arrears keeps its value when negative and is expected as 0 otherwise: -12.5 stays, 8.25
  // becomes 0. SubType 1 is BASE and 0 is SUB; AccountType 7 and Currency 0 read Unknown.
  const Case cases[] = {
      {1, 1, 2, -12.5, "BASE", "CASH", "HKD", "-12.5"},
      {0, 2, 0, 0, "SUB", "MARGIN", "Unknown", "0"},
      {0, 7, 3, 8.25, "SUB", "Unknown", "USD", "0"},
  };
  for (const auto& c : cases) {
    auto account = zeroed<Veko::AccountField>();
    std::strcpy(account.Acct, "ACC1");
    account.SubType = c.subType;
    account.AccountType = c.accountType;
    account.Currency = c.currency;
    account.CurrencyRate = 0.85;
    account.TradingDay = 20210409;
    // Each amount distinct, so a swapped pair shows.
    double* const amounts[] = {&account.PreBalance,    &account.PreMargin,
                               &account.Balance,       &account.Frozen,
                               &account.Available,     &account.Credit,
                               &account.LoanLimit,     &account.Profit,
                               &account.CloseProfit,   &account.PositionProfit,
                               &account.Fee,           &account.Margin,
                               &account.Ipo,           &account.Cash,
                               &account.CashAvailable, &account.FrozenFee,
                               &account.FrozenIpo,     &account.PositionMortgage};
    // Amount i gets i + 1.5, so PreBalance is 1.5 and PositionMortgage 18.5.
    for (std::size_t i = 0; i < std::size(amounts); ++i) *amounts[i] = static_cast<double>(i + 1) + 0.5;
    account.Arrears = c.arrears;

    Veko::Test::TreeMembers doc;
    writeAccountJson(account, doc);
    // The amounts appear in the array's order, between trading_day and arrears.
    EXPECT_EQ(doc.toString(), object({{"account", "ACC1"},
                                      {"type", c.typeText},
                                      {"subtype", c.subtypeText},
                                      {"currency", c.currencyText},
                                      {"currency_rate", "0.85"},
                                      {"trading_day", "20210409"},
                                      {"pre_balance", "1.5"},
                                      {"pre_margin", "2.5"},
                                      {"balance", "3.5"},
                                      {"frozen", "4.5"},
                                      {"available", "5.5"},
                                      {"credit", "6.5"},
                                      {"loan_limit", "7.5"},
                                      {"profit", "8.5"},
                                      {"close_profit", "9.5"},
                                      {"position_profit", "10.5"},
                                      {"fee", "11.5"},
                                      {"margin", "12.5"},
                                      {"ipo", "13.5"},
                                      {"cash", "14.5"},
                                      {"cash_available", "15.5"},
                                      {"frozen_fee", "16.5"},
                                      {"frozen_ipo", "17.5"},
                                      {"position_mortgage", "18.5"},
                                      {"arrears", c.arrearsText}}))
        << c.arrears;
  }
}

}  // namespace
}  // namespace Veko::Gateway
