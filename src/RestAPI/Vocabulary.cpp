/*
 * Translates the trading protocol's numeric codes to the gateway's JSON words and back by a linear
 * search of small constant tables, one table per kind of code. Each public function picks its
 * table and hands it to one of two shared lookups. The tables are constant, so lookups change no
 * shared state.
 */
#include "RestAPI/Vocabulary.h"

#include <string_view>

namespace Veko::Gateway {

// Every code-to-text lookup returns this on a miss, so all misses yield the same text.
const char* const kUnknownText = "Unknown";

namespace {

// One table row: a word and the protocol code it stands for. codeOf and textOf both return the
// first matching row, so if a table listed a word or a code twice, the later row would never be
// found.
struct Word {
  std::string_view text;
  int code;
};

// The codes are the protocol's; the words are the gateway's own, and differ
// from the log texts where the two vocabularies disagree.
constexpr Word kExchanges[] = {{"HKEX", code(Exchange::kHKEX)},
                               {"US", code(Exchange::kUS)},
                               {"SSE", code(Exchange::kSSE)},
                               {"SZSE", code(Exchange::kSZSE)},
                               {"USOTC", code(Exchange::kUSOTC)}};
constexpr Word kSides[] = {{"BUY", code(Side::kBuy)}, {"SELL", code(Side::kSell)}};
constexpr Word kOpenClose[] = {{"OPEN", code(OpenClose::kOpen)}, {"CLOSE", code(OpenClose::kClose)}};
constexpr Word kOrderTypes[] = {{"Market", code(OrderType::kMarket)},
                                {"Limit", code(OrderType::kLimit)},
                                {"Limit-E", code(OrderType::kELimit)}};
constexpr Word kTimesInForce[] = {{"DAY", code(TimeInForce::kDay)},
                                  {"IOC", code(TimeInForce::kIOC)},
                                  {"AC", code(TimeInForce::kAtCrossing)}};
// Order statuses are only turned into text; no function here reads a status from text. The "ERROR"
// row holds kStatusError, so that code prints as ERROR.
constexpr Word kOrderStatuses[] = {{"PENDING", code(OrderStatus::kPending)},
                                   {"NEW", code(OrderStatus::kNew)},
                                   {"PARTIALLY_FILLED", code(OrderStatus::kPartiallyFilled)},
                                   {"FILLED", code(OrderStatus::kFilled)},
                                   {"CANCELED", code(OrderStatus::kCanceled)},
                                   {"REJECTED", code(OrderStatus::kRejected)},
                                   {"ERROR", code(kStatusError)},
                                   {"MODIFYING", code(OrderStatus::kPendingReplace)},
                                   {"CANCELING", code(OrderStatus::kPendingCancel)}};
// Account types, like order statuses, are only shown and never parsed, whereas currencies go both
// ways.
constexpr Word kAccountTypes[] = {{"CASH", code(AccountType::kCash)}, {"MARGIN", code(AccountType::kMargin)}};
constexpr Word kCurrencies[] = {
    {"CNY", code(Currency::kCNY)}, {"HKD", code(Currency::kHKD)}, {"USD", code(Currency::kUSD)}};

// Scans the rows in order and writes `code` only on a match, so a caller can preset a default that
// survives an unknown text. For example, "buy" fails against kSides because the comparison is
// exact.
template <std::size_t N>
bool codeOf(const Word (&table)[N], const std::string& text, int& code) {
  for (const Word& word : table) {
    if (word.text == text) {
      code = word.code;
      return true;
    }
  }
  return false;
}

// The returned view points into a constant table or at kUnknownText, both of static lifetime, so
// callers may keep it.
template <std::size_t N>
std::string_view textOf(const Word (&table)[N], int code) {
  for (const Word& word : table) {
    if (word.code == code) return word.text;
  }
  return kUnknownText;
}

}  // namespace

bool exchangeFromText(const std::string& text, int& code) {
  return codeOf(kExchanges, text, code);
}
bool sideFromText(const std::string& text, int& code) {
  return codeOf(kSides, text, code);
}
bool openCloseFromText(const std::string& text, int& code) {
  return codeOf(kOpenClose, text, code);
}
bool orderTypeFromText(const std::string& text, int& code) {
  return codeOf(kOrderTypes, text, code);
}
bool tifFromText(const std::string& text, int& code) {
  return codeOf(kTimesInForce, text, code);
}
bool currencyFromText(const std::string& text, int& code) {
  return codeOf(kCurrencies, text, code);
}

std::string_view exchangeText(int code) {
  return textOf(kExchanges, code);
}
std::string_view sideText(int code) {
  return textOf(kSides, code);
}
std::string_view openCloseText(int code) {
  return textOf(kOpenClose, code);
}
std::string_view orderTypeText(int code) {
  return textOf(kOrderTypes, code);
}
std::string_view tifText(int code) {
  return textOf(kTimesInForce, code);
}
std::string_view orderStatusText(int code) {
  return textOf(kOrderStatuses, code);
}
std::string_view accountTypeText(int code) {
  return textOf(kAccountTypes, code);
}
std::string_view currencyText(int code) {
  return textOf(kCurrencies, code);
}
// This is not a table lookup: any non-zero flag, such as 2 or -1, gives "BASE".
std::string_view accountSubtypeText(int flag) {
  return flag != 0 ? "BASE" : "SUB";
}

}  // namespace Veko::Gateway
