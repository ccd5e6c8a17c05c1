#pragma once
// The enumerations of the trading records and their log texts.
//
// Records hold the codes as int32; a code outside a table is legal on the
// wire, is carried unchanged and gets the fallback text. The log texts here
// are the trading client's vocabulary; the gateway's JSON words are separate.

#include <cstdint>
#include <string>

namespace Veko {

enum class Exchange : int32_t { kHKEX = 1, kUS = 2, kSSE = 3, kSZSE = 4, kSGX = 5, kUSOTC = 6 };

enum class OrderStatus : int32_t {
  kPending = 1,
  kNew = 2,
  kPartiallyFilled = 3,
  kFilled = 4,
  kCanceled = 5,
  kRejected = 6,
  kExpired = 7,
  kPendingReplace = 8,
  kPendingCancel = 9,
};

enum class ExecType : int32_t {
  kLocalInsertReject = 1,
  kLocalInsert = 2,
  kInsertReject = 3,
  kCancelReject = 4,
  kUpdateReject = 5,
  kReject = 6,
  kNew = 7,
  kCanceled = 8,
  kExpired = 9,
  kReplaced = 10,
  kTrade = 11,
  kQueuing = 12,
  kSubmitting = 13,
  kTradeCancel = 14,
};

enum class Currency : int32_t { kCNY = 1, kHKD = 2, kUSD = 3 };

// AccountField::AccountType; the log texts have no table for it.
enum class AccountType : int32_t { kCash = 1, kMargin = 2 };

enum class OpenClose : int32_t { kNA = 0, kOpen = 1, kClose = 2 };

enum class Side : int32_t { kBuy = 1, kSell = 2 };

enum class OrderType : int32_t { kMarket = 1, kLimit = 2, kELimit = 3, kOddLimit = 4 };

enum class TimeInForce : int32_t { kDay = 1, kIOC = 2, kFOK = 3, kAtCrossing = 4 };

enum class CondOrderType : int32_t {
  kStop = 1,
  kStopLimit = 2,
  kTrailingStopAbs = 3,
  kTrailingStopPct = 4,
  kPriceTrigger = 5,
};

// Character codes stored in the int32 field.
enum class CondOrderStatus : int32_t {
  kWaiting = '0',
  kPending = '1',
  kFilled = '2',
  kRejected = '3',
  kCanceled = '4',
  kExpired = '5',
};

enum class CondPriceType : int32_t { kLast = '0', kBuy1 = '1', kSell1 = '2' };

enum class CompareOp : int32_t {
  kEqual = '0',
  kNotEqual = '1',
  kLess = '2',
  kLessEqual = '3',
  kGreater = '4',
  kGreaterEqual = '5',
};

enum class Destination : int32_t { kSmart = 0, kNYSE = 1 };

// Only code 0 has a text; the gateway enters its orders with kGateway.
enum class InputWay : int32_t { kNA = 0, kGateway = 6 };

template <class Enum>
constexpr int32_t code(Enum value) {
  return static_cast<int32_t>(value);
}

// "TEXT(code)", or "UNKNOWN(code)".
std::string exchangeText(int32_t code);
std::string orderStatusText(int32_t code);
std::string execTypeText(int32_t code);
std::string currencyText(int32_t code);
std::string openCloseText(int32_t code);
std::string sideText(int32_t code);
std::string orderTypeText(int32_t code);
std::string condOrderTypeText(int32_t code);
std::string condOrderStatusText(int32_t code);

// "TEXT", or "UNKNOWN(c)" with the code's low byte as a character. A low byte
// that is not printable is written as \xHH: a raw NUL or control byte would cut
// or garble the log line that carries the text.
std::string condPriceTypeText(int32_t code);
std::string compareOpText(int32_t code);

// "TEXT", or "UNKNOWN(code)".
std::string destinationText(int32_t code);
std::string inputWayText(int32_t code);
std::string timeInForceText(int32_t code);

}  // namespace Veko
