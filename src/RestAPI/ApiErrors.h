#pragma once
// The outcomes the gateway reports in "error_id" and "error_msg". Every
// answer has HTTP status 200; these pairs are the only error signal clients
// get, so their numbers and texts never change.

namespace Veko::Gateway {

struct ApiError {
  int id;
  const char* message;
};

inline constexpr ApiError kNotReady{1, "RestAPI还未登入Talvane交易系统或数据同步未完成"};
inline constexpr ApiError kReqTimeout{14, "Req Timeout"};
inline constexpr ApiError kInvalidJson{1001, "Invalid Json String"};
inline constexpr ApiError kInvalidOrderId{1001, "Invalid OrderID"};
inline constexpr ApiError kInvalidPrice{1002, "Invalid Price"};
inline constexpr ApiError kInvalidQty{1003, "Invalid Qty"};
inline constexpr ApiError kInvalidSide{1004, "Invalid Side"};
inline constexpr ApiError kInvalidOrderType{1005, "Invalid OrderType"};
inline constexpr ApiError kInvalidOpenClose{1006, "Invalid OpenClose"};
inline constexpr ApiError kInvalidTimeInForce{1007, "Invalid TimeInForce"};
inline constexpr ApiError kInvalidSymbol{1008, "Invalid Symbol"};
inline constexpr ApiError kInvalidExchange{1009, "Invalid ExchangeID"};
inline constexpr ApiError kInvalidCurrency{1011, "Invalid CurrencyID"};
inline constexpr ApiError kNoPosition{3001, "无持仓"};
// The cancel endpoint and the order query spell this one differently.
inline constexpr ApiError kUnknownOrder{3002, "Unknown Order"};
inline constexpr ApiError kUnknownOrderQueried{3002, "UnknownOrder"};
inline constexpr ApiError kCannotCancel{3007, "Cannot Cancel In Current OrderStatus"};

}  // namespace Veko::Gateway
