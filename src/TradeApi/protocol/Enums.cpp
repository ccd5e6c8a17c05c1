/*
 * Turns the wire codes of the trading records into log text. Each enumeration has a small table of
 * code and text, searched linearly; three formatters differ only in what they write: the text with
 * its code, the bare text with an unknown code's low byte as a character, or the bare text with an
 * unknown code as a number. The tables repeat the values in Enums.h and must change with them.
 */
#include "TradeApi/protocol/Enums.h"

#include <boost/format.hpp>

namespace Veko {
namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// Returns the first matching entry's text, or null when the code is absent, which every formatter
// turns into UNKNOWN.
template <std::size_t N>
const char* lookUp(const CodeText (&table)[N], int32_t code) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

// For example exchangeText(3) gives "SSE(3)" and exchangeText(9) gives "UNKNOWN(9)".
template <std::size_t N>
std::string withCode(const CodeText (&table)[N], int32_t code) {
  const char* text = lookUp(table, code);
  return (boost::format("%s(%d)") % (text ? text : "UNKNOWN") % code).str();
}

// Only the low byte of an unknown code is shown: 0x37 gives "UNKNOWN(7)", 0x141 gives
// "UNKNOWN(A)", and 1 gives "UNKNOWN(\x01)".
template <std::size_t N>
std::string plainOrCharacter(const CodeText (&table)[N], int32_t code) {
  if (const char* text = lookUp(table, code)) return text;
  const auto low = static_cast<unsigned char>(code & 0xFF);
  if (low >= 0x20 && low < 0x7F) return (boost::format("UNKNOWN(%c)") % static_cast<char>(low)).str();
  return (boost::format("UNKNOWN(\\x%02X)") % static_cast<unsigned>(low)).str();
}

// A miss keeps the whole code, not just its low byte.
template <std::size_t N>
std::string plainOrNumber(const CodeText (&table)[N], int32_t code) {
  if (const char* text = lookUp(table, code)) return text;
  return (boost::format("UNKNOWN(%d)") % code).str();
}

const CodeText kExchange[] = {{1, "HKEX"}, {2, "US"}, {3, "SSE"}, {4, "SZSE"}, {5, "SGX"}, {6, "USOTC"}};

const CodeText kOrderStatus[] = {
    {1, "PENDING"},  {2, "NEW"},     {3, "PARTIALLY_FILLED"}, {4, "FILLED"},         {5, "CANCELED"},
    {6, "REJECTED"}, {7, "EXPIRED"}, {8, "PENDING-REPLACE"},  {9, "PENDING-CANCEL"},
};

const CodeText kExecType[] = {
    {1, "LOCAL_INSERT_REJECT"},
    {2, "LOCAL_INSERT"},
    {3, "INSERT_REJECT"},
    {4, "CANCEL_REJECT"},
    {5, "UPDATE_REJECT"},
    {6, "REJECT"},
    {7, "NEW"},
    {8, "CANCELED"},
    {9, "EXPIRED"},
    {10, "REPLACED"},
    {11, "TRADE"},
    {12, "QUEUING"},
    {13, "SUBMITTING"},
    {14, "TRADE_CANCEL"},
};

const CodeText kCurrency[] = {{1, "CNY"}, {2, "HKD"}, {3, "USD"}};
const CodeText kOpenClose[] = {{0, "NA"}, {1, "OPEN"}, {2, "CLOSE"}};
const CodeText kSide[] = {{1, "BUY"}, {2, "SELL"}};
const CodeText kOrderType[] = {{1, "MARKET"}, {2, "LIMIT"}, {3, "E_LIMIT"}, {4, "ODD_LIMIT"}};
const CodeText kTimeInForce[] = {{1, "DAY"}, {2, "IOC"}, {3, "FOK"}, {4, "AT_CROSSING"}};

const CodeText kCondOrderType[] = {
    {1, "STOP"}, {2, "STOP_LIMIT"}, {3, "TRAILING_STOP_ABS"}, {4, "TRAILING_STOP_PCT"}, {5, "PRICE_TRIGGER"},
};

// The codes are character values, so '0' is 48: condOrderStatusText('0') gives "WAITING(48)" while
// condOrderStatusText(0) gives "UNKNOWN(0)".
const CodeText kCondOrderStatus[] = {
    {'0', "WAITING"},  {'1', "PENDING"},  {'2', "FILLED"},
    {'3', "REJECTED"}, {'4', "CANCELED"}, {'5', "EXPIRED"},
};

const CodeText kCondPriceType[] = {{'0', "LAST"}, {'1', "BUY1"}, {'2', "SELL1"}};

const CodeText kCompareOp[] = {
    {'0', "=="}, {'1', "!="}, {'2', "<"}, {'3', "<="}, {'4', ">"}, {'5', ">="},
};

const CodeText kDestination[] = {{0, "SMART"}, {1, "NYSE"}};
// Only code 0 is listed, so inputWayText(6) gives "UNKNOWN(6)".
const CodeText kInputWay[] = {{0, "NA"}};

}  // namespace

std::string exchangeText(int32_t code) {
  return withCode(kExchange, code);
}
std::string orderStatusText(int32_t code) {
  return withCode(kOrderStatus, code);
}
std::string execTypeText(int32_t code) {
  return withCode(kExecType, code);
}
std::string currencyText(int32_t code) {
  return withCode(kCurrency, code);
}
std::string openCloseText(int32_t code) {
  return withCode(kOpenClose, code);
}
std::string sideText(int32_t code) {
  return withCode(kSide, code);
}
std::string orderTypeText(int32_t code) {
  return withCode(kOrderType, code);
}
std::string condOrderTypeText(int32_t code) {
  return withCode(kCondOrderType, code);
}
// Character-coded, yet written with its number like the numeric fields, not through
// plainOrCharacter.
std::string condOrderStatusText(int32_t code) {
  return withCode(kCondOrderStatus, code);
}

std::string condPriceTypeText(int32_t code) {
  return plainOrCharacter(kCondPriceType, code);
}
std::string compareOpText(int32_t code) {
  return plainOrCharacter(kCompareOp, code);
}

std::string destinationText(int32_t code) {
  return plainOrNumber(kDestination, code);
}
std::string inputWayText(int32_t code) {
  return plainOrNumber(kInputWay, code);
}
// Unlike most numeric-coded fields, time in force is written without its code: 2 gives "IOC".
std::string timeInForceText(int32_t code) {
  return plainOrNumber(kTimeInForce, code);
}

}  // namespace Veko
