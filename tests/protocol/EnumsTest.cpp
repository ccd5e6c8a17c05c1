/*
 * Checks the functions that name protocol codes. Each returns one of three forms: the name with
 * the code in parentheses, where character codes show their decimal value; a plain name whose
 * unknown codes show as a character, with non-printing bytes escaped as \xNN; or a plain name
 * whose unknown codes show as a number. Single cases cover the fallbacks, and a table of
 * vocabularies walks every known code in order.
 */
#include "TradeApi/protocol/Enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veko;

using TextOf = std::string (*)(int32_t);

// One call: text is the function under test, code its argument, expected the exact string it must
// return.
struct Case {
  const char* name;
  TextOf text;
  int32_t code;
  const char* expected;
};

TEST(ProtocolEnums, TextForms) {
  // compareOpText looks only at the low byte, so 0x141 and 65 both give 'A'. Zero and control
  // bytes are escaped rather than written raw. The number 3 is not the character '3', so
  // condOrderStatusText names '3' but not 3.
  const Case cases[] = {
      // Text with code, also for character codes.
      {"exchange 0", exchangeText, 0, "UNKNOWN(0)"},
      {"exchange 1", exchangeText, 1, "HKEX(1)"},
      {"exchange 6", exchangeText, 6, "USOTC(6)"},
      {"exchange negative", exchangeText, -3, "UNKNOWN(-3)"},
      {"order status 7", orderStatusText, 7, "EXPIRED(7)"},
      {"order status 8", orderStatusText, 8, "PENDING-REPLACE(8)"},
      {"order status 10", orderStatusText, 10, "UNKNOWN(10)"},
      {"exec type 14", execTypeText, 14, "TRADE_CANCEL(14)"},
      {"exec type 0", execTypeText, 0, "UNKNOWN(0)"},
      {"currency 3", currencyText, 3, "USD(3)"},
      {"open close 0", openCloseText, 0, "NA(0)"},
      {"side 2", sideText, 2, "SELL(2)"},
      {"side 7", sideText, 7, "UNKNOWN(7)"},
      {"order type 4", orderTypeText, 4, "ODD_LIMIT(4)"},
      {"cond order type 5", condOrderTypeText, 5, "PRICE_TRIGGER(5)"},
      {"cond order status '0'", condOrderStatusText, '0', "WAITING(48)"},
      {"cond order status '3'", condOrderStatusText, '3', "REJECTED(51)"},
      {"cond order status 3", condOrderStatusText, 3, "UNKNOWN(3)"},
      // Plain text, character fallback.
      {"price type '1'", condPriceTypeText, '1', "BUY1"},
      {"price type '9'", condPriceTypeText, '9', "UNKNOWN(9)"},
      {"compare 52", compareOpText, 52, ">"},
      {"compare '3'", compareOpText, '3', "<="},
      {"compare 65", compareOpText, 65, "UNKNOWN(A)"},
      {"compare high bytes ignored", compareOpText, 0x141, "UNKNOWN(A)"},
      {"compare zero is not a raw NUL", compareOpText, 0, "UNKNOWN(\\x00)"},
      {"price type control byte", condPriceTypeText, '\n', "UNKNOWN(\\x0A)"},
      // Plain text, number fallback.
      {"destination 0", destinationText, 0, "SMART"},
      {"destination 1", destinationText, 1, "NYSE"},
      {"destination 2", destinationText, 2, "UNKNOWN(2)"},
      {"input way 0", inputWayText, 0, "NA"},
      {"input way 6", inputWayText, 6, "UNKNOWN(6)"},
      {"tif 4", timeInForceText, 4, "AT_CROSSING"},
      {"tif 0", timeInForceText, 0, "UNKNOWN(0)"},
  };
  for (const Case& c : cases) {
    // The case name is streamed so that a failure tells which row it came from.
    EXPECT_EQ(c.text(c.code), c.expected) << c.name;
  }
}

// Every known code and its text, in code order from the first code.
struct Vocabulary {
  // name labels failures, text is the function, firstCode is the code of texts[0], and codes run
  // consecutively from there.
  const char* name;
  TextOf text;
  int32_t firstCode;
  std::vector<std::string> texts;
};

TEST(ProtocolEnums, EveryKnownCode) {
  // Character vocabularies start at '0', which is 48, so CondOrderStatus codes run 48 to 53 and
  // CompareOp from '0' to '5'. TimeInForce, CondPriceType, CompareOp, Destination and InputWay
  // give plain names without the code.
  const Vocabulary vocabularies[] = {
      {"Exchange", exchangeText, 1, {"HKEX(1)", "US(2)", "SSE(3)", "SZSE(4)", "SGX(5)", "USOTC(6)"}},
      {"OrderStatus",
       orderStatusText,
       1,
       {"PENDING(1)", "NEW(2)", "PARTIALLY_FILLED(3)", "FILLED(4)", "CANCELED(5)", "REJECTED(6)",
        "EXPIRED(7)", "PENDING-REPLACE(8)", "PENDING-CANCEL(9)"}},
      {"ExecType",
       execTypeText,
       1,
       {"LOCAL_INSERT_REJECT(1)", "LOCAL_INSERT(2)", "INSERT_REJECT(3)", "CANCEL_REJECT(4)",
        "UPDATE_REJECT(5)", "REJECT(6)", "NEW(7)", "CANCELED(8)", "EXPIRED(9)", "REPLACED(10)", "TRADE(11)",
        "QUEUING(12)", "SUBMITTING(13)", "TRADE_CANCEL(14)"}},
      {"Currency", currencyText, 1, {"CNY(1)", "HKD(2)", "USD(3)"}},
      {"OpenClose", openCloseText, 0, {"NA(0)", "OPEN(1)", "CLOSE(2)"}},
      {"Side", sideText, 1, {"BUY(1)", "SELL(2)"}},
      {"OrderType", orderTypeText, 1, {"MARKET(1)", "LIMIT(2)", "E_LIMIT(3)", "ODD_LIMIT(4)"}},
      {"TimeInForce", timeInForceText, 1, {"DAY", "IOC", "FOK", "AT_CROSSING"}},
      {"CondOrderType",
       condOrderTypeText,
       1,
       {"STOP(1)", "STOP_LIMIT(2)", "TRAILING_STOP_ABS(3)", "TRAILING_STOP_PCT(4)", "PRICE_TRIGGER(5)"}},
      {"CondOrderStatus",
       condOrderStatusText,
       '0',
       {"WAITING(48)", "PENDING(49)", "FILLED(50)", "REJECTED(51)", "CANCELED(52)", "EXPIRED(53)"}},
      {"CondPriceType", condPriceTypeText, '0', {"LAST", "BUY1", "SELL1"}},
      {"CompareOp", compareOpText, '0', {"==", "!=", "<", "<=", ">", ">="}},
      {"Destination", destinationText, 0, {"SMART", "NYSE"}},
      {"InputWay", inputWayText, 0, {"NA"}},
  };
  for (const Vocabulary& v : vocabularies) {
    for (std::size_t i = 0; i < v.texts.size(); ++i) {
      // The code is firstCode plus the index: CondOrderStatus at index 5 is '0' + 5 = 53, which
      // gives "EXPIRED(53)".
      EXPECT_EQ(v.text(v.firstCode + static_cast<int32_t>(i)), v.texts[i]) << v.name;
    }
  }
}

TEST(ProtocolEnums, NamedCodesMatchTheTexts) {
  // code() turns a named enumerator into the int32 code the text functions take, so each check
  // ties a name to its text.
  EXPECT_EQ(exchangeText(code(Exchange::kUSOTC)), "USOTC(6)");
  EXPECT_EQ(execTypeText(code(ExecType::kNew)), "NEW(7)");
  EXPECT_EQ(condOrderStatusText(code(CondOrderStatus::kExpired)), "EXPIRED(53)");
  EXPECT_EQ(compareOpText(code(CompareOp::kGreaterEqual)), ">=");
  EXPECT_EQ(timeInForceText(code(TimeInForce::kAtCrossing)), "AT_CROSSING");
  // InputWay::kGateway has code 6, which has no text, so it takes the number fallback.
  EXPECT_EQ(inputWayText(code(InputWay::kGateway)), "UNKNOWN(6)");
}

}  // namespace
