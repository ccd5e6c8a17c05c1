/*
 * Checks the one-line text that recordText builds for protocol records. Each field appears as
 * [Name|value] in a fixed order: enum fields show a label with the raw number in parentheses,
 * doubles show six decimals, and password fields are masked. Records start from zeroed, so any
 * field a case leaves alone prints as zero or empty text, and text members are filled with
 * copyText. A table of cases compares whole lines, one test checks the merged condition and time
 * fields of a conditional insert, and the last test fills records with non-NUL bytes to show that
 * every text field stops at its own width.
 */
#include "TradeApi/protocol/RecordText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

namespace {

using namespace Veko;

// Clears every byte, padding included, so unset text fields read as empty strings and numbers as
// zero. Every expected line below relies on this for the fields its case does not set.
template <class Record>
Record zeroed() {
  Record r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// One row of the whole-line table. text builds and prints the record only when called, so each
// case runs inside the loop, and name labels a failing row.
struct TextCase {
  const char* name;
  std::function<std::string()> text;
  const char* expected;
};

TEST(ProtocolRecordText, WholeLines) {
  // Each expected string lists every field of the record, not only the ones a case sets. Adding,
  // dropping or reordering a field in recordText therefore breaks the matching row.
  const TextCase cases[] = {
      {"empty error information", [] { return recordText(zeroed<RspInfoField>()); },
       "[ErrorID|0] [ErrorMsg|]"},
      {"order",
       [] {
         // Enum fields print as label and number, for example Exch 1 as HKEX(1) and Status 2 as
         // NEW(2). TIF prints only its label, DAY. DestID and InputWay are left zeroed yet print
         // SMART and NA, so a zero value in those fields has a rendering of its own.
         auto r = zeroed<OrderField>();
         copyText(r.User, "u1");
         copyText(r.Acct, "A1");
         r.Exch = 1;
         copyText(r.Code, "00700");
         copyText(r.OrdID, "O9");
         copyText(r.UserOrdID, "C-1");
         r.Status = 2;
         r.ExecType = 7;
         r.OrdType = 2;
         r.OpenClose = 1;
         r.Side = 1;
         r.Vol = 100;
         // Doubles print with six decimals, so 10.5 becomes 10.500000, while TradingDay prints as
         // the plain integer.
         r.Price = 10.5;
         r.TIF = 1;
         r.TradingDay = 20210409;
         return recordText(r);
       },
       "[User|u1] [Acct|A1] [Exch|HKEX(1)] [Code|00700] [OrdID|O9] [UserOrdID|C-1] [ExchOrdID|] "
       "[Status|NEW(2)] [ExecType|NEW(7)] [OrdType|LIMIT(2)] [OpenClose|OPEN(1)] [Side|BUY(1)] [Vol|100] "
       "[Price|10.500000] [TrdVol|0] [OrdStatusInfo|] [Bcan|] [DestID|SMART] [TradingDay|20210409] "
       "[ExchTrdDay|0] [Extra|0] [InputWay|NA] [TIF|DAY]"},
      {"position",
       [] {
         // Here the volume fields print as doubles (PreVol 1 gives 1.000000), but VolMulti prints
         // as an integer. SecondVol and ThirdVol appear under the names 2ndVol and 3rdVol.
         auto r = zeroed<PositionField>();
         copyText(r.Acct, "A1");
         r.Exch = 2;
         r.Currency = 3;
         r.VolMulti = 1;
         r.PreVol = 1;
         r.Vol = 2;
         r.SecondVol = 3;
         r.ThirdVol = 4;
         r.FrozenVol = 5;
         r.CanCloseVol = 6;
         r.OpenPrice = 7;
         r.LastPrice = 8;
         r.OpenPriceNet = 9;
         return recordText(r);
       },
       "[BrokerID|] [Acct|A1] [Exch|US(2)] [Code|] [Currency|USD(3)] [VolMulti|1] [LoanRate|0.000000] "
       "[TrdDay|0] [PreVol|1.000000] [Vol|2.000000] [2ndVol|3.000000] [3rdVol|4.000000] "
       "[FrozenVol|5.000000] [CanCloseVol|6.000000] [OpenPrice|7.000000] [LastPrice|8.000000] "
       "[OpenPriceNet|9.000000]"},
      {"trade id printed as text",
       [] {
         // TrdID prints as the characters copied in. Exch left at zero shows as UNKNOWN(0).
         auto r = zeroed<TradeField>();
         copyText(r.TrdID, "T123");
         r.Side = 2;
         copyText(r.ContraBrokerID, "CB");
         return recordText(r);
       },
       "[User|] [Acct|] [Exch|UNKNOWN(0)] [Code|] [OrdID|] [UserOrdID|] [TrdID|T123] [Side|SELL(2)] [Vol|0] "
       "[Price|0.000000] [ExchTrdID|] [ContraBrokerID|CB] [TradingDay|0] [ExchTrdDay|0]"},
      {"passwords are hidden",
       [] {
         // Both password fields print as *** whatever they hold. User prints before BrokerID,
         // which follows the record's own field order rather than the order the fields were set.
         auto r = zeroed<ReqModifyPassword>();
         copyText(r.BrokerID, "B1");
         copyText(r.User, "u1");
         copyText(r.Pwd, "old-secret");
         copyText(r.NewPwd, "new-secret");
         return recordText(r);
       },
       "[User|u1] [BrokerID|B1] [Pwd|***] [NewPwd|***]"},
      {"conditional detail",
       [] {
         // Status is set from the character '2', so its number prints as 50, that character's
         // code, with the label FILLED. The four hour and minute fields merge into one Time field
         // with no zero padding, so 16 and 0 give 16:0. CondPriceType, CompareOp and CondPrice
         // merge into Condition; here '1' and '2' give BUY1 <.
         auto r = zeroed<ConditionOrderDetail>();
         copyText(r.RefID, "R1");
         r.Status = '2';
         copyText(r.CancelInfo, "none");
         r.BeginHour = 9;
         r.BeginMinute = 30;
         r.EndHour = 16;
         r.EndMinute = 0;
         r.CondPriceType = '1';
         r.CompareOp = '2';
         r.CondPrice = 99.5;
         r.Trailing = 1;
         r.OffsetType = 2;
         r.OffsetVal = 0.25;
         // Trailing and OffsetType print as plain numbers, while CondOrdType 5 gets the label
         // PRICE_TRIGGER.
         r.CondOrdType = 5;
         copyText(r.Remark, "rm");
         r.Exch = 3;
         r.Dir = 1;
         r.Vol = 10;
         r.Price = 100;
         r.OrdType = 1;
         return recordText(r);
       },
       "[User|] [Acct|] [RefID|R1] [OrdID|] [Status|FILLED(50)] [CancelInfo|none] [RealOrdID|] "
       "[Time|9:30 - 16:0] [Condition|BUY1 < 99.500000] [Trailing|1] [OffsetType|2] [OffsetVal|0.250000] "
       "[CondOrdType|PRICE_TRIGGER(5)] [Remark|rm] [Exch|SSE(3)] [Code|] [Dir|BUY(1)] [Vol|10] "
       "[Price|100.000000] [OrdType|MARKET(1)]"},
      {"loan order query fills ClOrdID with UserOrdID",
       [] {
         // ClOrdID is never set, yet it prints U1, because recordText fills it from UserOrdID.
         auto r = zeroed<ReqQueryStockLoanOrder>();
         copyText(r.OrdID, "O1");
         copyText(r.UserOrdID, "U1");
         r.QryNum = 3;
         return recordText(r);
       },
       "[User|] [Acct|] [Exch|UNKNOWN(0)] [Code|] [ClOrdID|U1] [OrdID|O1] [UserOrdID|U1] [QryNum|3]"},
      {"loan insert error",
       [] {
         // The error record nests its request: the request's fields print first, then ErrID and
         // ErrMsg. TIF 2 prints as IOC, and RouteID prints as a plain number.
         auto r = zeroed<StockLoanOrderInsertError>();
         copyText(r.Request.User, "u1");
         r.Request.Exch = 1;
         copyText(r.Request.ClOrdID, "L1");
         r.Request.Vol = 5;
         r.Request.TIF = 2;
         r.Request.RouteID = 4;
         r.ErrID = 17;
         copyText(r.ErrMsg, "no");
         return recordText(r);
       },
       "[User|u1] [Acct|] [Exch|HKEX(1)] [Code|] [ClOrdID|L1] [Vol|5] [TIF|IOC] [SubAcct|] [RouteID|4] "
       "[ErrID|17] [ErrMsg|no]"},
      {"loan cancel error",
       [] {
         auto r = zeroed<StockLoanOrderCancelError>();
         copyText(r.Request.OrdID, "O2");
         copyText(r.Request.SubAcct, "S");
         // A negative ErrID keeps its sign in the text.
         r.ErrID = -1;
         return recordText(r);
       },
       "[User|] [Acct|] [Exch|UNKNOWN(0)] [Code|] [ClOrdID|] [OrdID|O2] [SubAcct|S] [ErrID|-1] [ErrMsg|]"},
      {"loan order",
       [] {
         // ExecType 11 and Status 4 get labels, CurrencyID 2 prints as HKD(2), and InsertTime
         // stays the raw integer 93000.
         auto r = zeroed<StockLoanOrder>();
         copyText(r.ClOrdID, "C");
         copyText(r.SysOrdID, "SO");
         copyText(r.SysClOrdID, "SC");
         copyText(r.SysNewClOrdID, "SN");
         r.TIF = 1;
         r.ExecType = 11;
         r.Status = 4;
         r.CurrencyID = 2;
         r.FeePerShare = 0.5;
         r.InsertTime = 93000;
         copyText(r.StatusInfo, "ok");
         return recordText(r);
       },
       "[User|] [Acct|] [Exch|UNKNOWN(0)] [Code|] [ClOrdID|C] [OrdID|] [SysOrdID|SO] [SysClOrdID|SC] "
       "[SysNewClOrdID|SN] [Vol|0] [TrdVol|0] [TIF|DAY] [ExecType|TRADE(11)] [Status|FILLED(4)] "
       "[CurrencyID|HKD(2)] [FeePerShare|0.500000] [frozenFee|0.000000] [TradingDay|0] [InsertDate|0] "
       "[InsertTime|93000] [SubAcct|] [RouteID|0] [StatusInfo|ok]"},
      {"loan trade",
       [] {
         // InterestRate 0.03 prints as 0.030000. A CurrencyID left at zero shows UNKNOWN(0).
         auto r = zeroed<StockLoanTrade>();
         copyText(r.TrdID, "T");
         copyText(r.SysTrdID, "ST");
         r.InterestRate = 0.03;
         r.RouteID = 2;
         return recordText(r);
       },
       "[Acct|] [Exch|UNKNOWN(0)] [Code|] [TrdID|T] [OrdID|] [SysTrdID|ST] [SysOrdID|] [Vol|0] "
       "[CurrencyID|UNKNOWN(0)] [FeePerShare|0.000000] [InterestRate|0.030000] [TradingDay|0] [TradeDate|0] "
       "[TradeTime|0] [RouteID|2]"},
      {"loan position",
       [] {
         // Unlike PositionField, this record prints its volumes as integers, so PreSettlVol 1
         // prints as 1.
         auto r = zeroed<StockLoanPosition>();
         r.PreSettlVol = 1;
         r.Vol = 2;
         r.UsedVol = 3;
         r.FrozenVol = 4;
         r.AvailVol = 5;
         r.CurrencyID = 1;
         r.Fee = 1.25;
         return recordText(r);
       },
       "[Acct|] [Exch|UNKNOWN(0)] [Code|] [PreSettlVol|1] [Vol|2] [UsedVol|3] [FrozenVol|4] [AvailVol|5] "
       "[CurrencyID|CNY(1)] [Fee|1.250000]"},
  };
  // Each case runs its builder here, and its name marks which row failed.
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.text(), c.expected) << c.name;
  }
}

// Only parts of the line are checked: the Condition and Time fields and the start of the line.
// Fields after Time can change without failing this test.
TEST(ProtocolRecordText, ConditionOfAConditionalInsert) {
  auto r = zeroed<ReqCondOrderInsert>();
  // CondPriceType '0' with CompareOp '5' renders as LAST >=, followed by the price with six
  // decimals.
  r.CondPriceType = '0';
  r.CompareOp = '5';
  r.CondPrice = 100;
  r.BeginHour = 9;
  r.BeginMinute = 30;
  // EndMinute stays zero from zeroed, which prints as the 0 in 16:0.
  r.EndHour = 16;
  const std::string text = recordText(r);
  EXPECT_NE(text.find("[Condition|LAST >= 100.000000]"), std::string::npos) << text;
  EXPECT_NE(text.find("[Time|9:30 - 16:0]"), std::string::npos) << text;
  // rfind from position 0 acts as a starts-with test. The line must open with empty User, Acct,
  // RefID and OrdID, then Time.
  EXPECT_EQ(text.rfind("[User|] [Acct|] [RefID|] [OrdID|] [Time|", 0), 0u) << text;
}

// Fills every byte of a record with 'A' (no NUL anywhere) and checks that no
// text field is read past its span: the longest run of 'A' in the text is the
// widest text field of the record.
template <class Record>
std::size_t longestRunOfA() {
  Record r;
  std::memset(&r, 'A', sizeof r);
  const std::string text = recordText(r);
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    // Any other character, brackets included, resets the run. If a text field read past its span
    // into the neighbouring 'A' bytes, it would produce a run longer than its width.
    run = c == 'A' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Each expected count is the width of that record's widest text field as recordText reads it.
// Changing a text field's size in a record changes the matching number.
TEST(ProtocolRecordText, TextFieldsFillingTheirSpanStopAtTheSpan) {
  EXPECT_EQ(longestRunOfA<RspInfoField>(), 128u);
  EXPECT_EQ(longestRunOfA<RespModifyPassword>(), 32u);
  EXPECT_EQ(longestRunOfA<ReqModifyPassword>(), 32u);
  EXPECT_EQ(longestRunOfA<PositionField>(), 32u);
  EXPECT_EQ(longestRunOfA<OrderField>(), 128u);
  EXPECT_EQ(longestRunOfA<TradeField>(), 80u);
  EXPECT_EQ(longestRunOfA<QryIPOInstrumentQtyField>(), 32u);
  EXPECT_EQ(longestRunOfA<ReqCondOrderInsert>(), 68u);
  EXPECT_EQ(longestRunOfA<RespCondOrderInsert>(), 32u);
  EXPECT_EQ(longestRunOfA<ReqQueryCondOrderDetail>(), 32u);
  EXPECT_EQ(longestRunOfA<ConditionOrderDetail>(), 128u);
  EXPECT_EQ(longestRunOfA<ReqStockLoanOrderInsert>(), 64u);
  EXPECT_EQ(longestRunOfA<RespStockLoanOrderInsert>(), 21u);
  EXPECT_EQ(longestRunOfA<RespStockLoanOrderCancel>(), 21u);
  EXPECT_EQ(longestRunOfA<ReqStockLoanOrderCancel>(), 64u);
  EXPECT_EQ(longestRunOfA<ReqQueryStockLoanOrder>(), 32u);
  EXPECT_EQ(longestRunOfA<ReqQueryStockLoanTrade>(), 32u);
  EXPECT_EQ(longestRunOfA<ReqQueryStockLoanPosition>(), 32u);
  EXPECT_EQ(longestRunOfA<StockLoanOrderInsertError>(), 128u);
  EXPECT_EQ(longestRunOfA<StockLoanOrderCancelError>(), 128u);
  EXPECT_EQ(longestRunOfA<StockLoanOrder>(), 128u);
  EXPECT_EQ(longestRunOfA<StockLoanTrade>(), 66u);
  EXPECT_EQ(longestRunOfA<StockLoanPosition>(), 32u);
}

}  // namespace
