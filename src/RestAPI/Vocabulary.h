#pragma once
// The words of the gateway's JSON for the trading codes. They are the
// gateway's own and differ from the trading client's log texts. Texts are
// compared byte for byte: case, blanks and length all count.

#include "TradeApi/protocol/Enums.h"

#include <string>
#include <string_view>

namespace Veko::Gateway {

// The status the gateway shows as "ERROR": the one it gives an insert the
// front refused (the trading client's log calls the code "EXPIRED").
inline constexpr OrderStatus kStatusError = OrderStatus::kExpired;

// Shown for a code that no table lists.
extern const char* const kUnknownText;

// Text to code: false (code untouched) for a text outside the table.
bool exchangeFromText(const std::string& text, int& code);
bool sideFromText(const std::string& text, int& code);
bool openCloseFromText(const std::string& text, int& code);
bool orderTypeFromText(const std::string& text, int& code);
bool tifFromText(const std::string& text, int& code);
bool currencyFromText(const std::string& text, int& code);

// Code to text: the table's text or "Unknown".
std::string_view exchangeText(int code);
std::string_view sideText(int code);
std::string_view openCloseText(int code);
std::string_view orderTypeText(int code);
std::string_view tifText(int code);
std::string_view orderStatusText(int code);
std::string_view accountTypeText(int code);
std::string_view currencyText(int code);
// The account record's base-account flag: non-zero "BASE", zero "SUB".
std::string_view accountSubtypeText(int flag);

}  // namespace Veko::Gateway
