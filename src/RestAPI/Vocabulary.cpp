#include "RestAPI/Vocabulary.h"

#include <string_view>

namespace Veko::Gateway {

const char* const kUnknownText = "Unknown";

namespace {

struct Word {
  std::string_view text;
  int code;
};

constexpr Word kExchanges[] = {{"HKEX", 1}, {"US", 2}, {"SSE", 3}, {"SZSE", 4}, {"USOTC", 6}};
constexpr Word kSides[] = {{"BUY", 1}, {"SELL", 2}};
constexpr Word kOpenClose[] = {{"OPEN", 1}, {"CLOSE", 2}};
constexpr Word kOrderTypes[] = {{"Market", 1}, {"Limit", 2}, {"Limit-E", 3}};
constexpr Word kTimesInForce[] = {{"DAY", 1}, {"IOC", 2}, {"AC", 4}};
constexpr Word kOrderStatuses[] = {{"PENDING", 1}, {"NEW", 2},       {"PARTIALLY_FILLED", 3},
                                   {"FILLED", 4},  {"CANCELED", 5},  {"REJECTED", 6},
                                   {"ERROR", 7},   {"MODIFYING", 8}, {"CANCELING", 9}};
constexpr Word kAccountTypes[] = {{"CASH", 1}, {"MARGIN", 2}};
constexpr Word kCurrencies[] = {{"CNY", 1}, {"HKD", 2}, {"USD", 3}};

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
std::string_view accountSubtypeText(int flag) {
  return flag != 0 ? "BASE" : "SUB";
}

}  // namespace Veko::Gateway
