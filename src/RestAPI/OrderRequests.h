#pragma once
// The order endpoints' requests turned into trading records. No I/O: the
// endpoints send what these build. Checks run in a fixed order and the first
// one that fails is the whole answer, so clients always see the same error
// for the same request.

#include "RestAPI/ApiErrors.h"
#include "RestAPI/JsonDoc.h"
#include "TradeApi/protocol/Records.h"

#include <optional>
#include <string>
#include <string_view>

namespace Veko::Gateway {

// Prices outside (0, kMaxPrice] are refused for inserts, outside [0, kMaxPrice]
// for modifications.
inline constexpr double kMaxPrice = 500000;

// The part of a request text that a record field of `fieldSize` bytes keeps:
// at most fieldSize - 1 bytes, cut before a character rather than inside it
// (request texts are UTF-8, and a character cut in two would make every
// answer that shows the field unreadable as JSON). What a client sent is
// compared with what the front has in this form.
std::string_view keptRequestText(std::string_view text, std::size_t fieldSize);

// Fills `record` (zeroed first) from an "/order/insert" request.
std::optional<ApiError> buildOrderInsert(const JsonDoc& request, const std::string& user,
                                         const std::string& account, OrderInsertField& record);

// Fills `record` (zeroed first) from an "/order/modify" request. The order id
// is not checked: the front judges it.
std::optional<ApiError> buildOrderUpdate(const JsonDoc& request, const std::string& user,
                                         const std::string& account, OrderUpdateField& record);

// Pending, new and partially filled orders can be cancelled.
bool cancellableStatus(int status);

// Fills `record` (zeroed first) to cancel the cached `order`.
void buildOrderCancel(const OrderField& order, const std::string& user, const std::string& account,
                      OrderCancelField& record);

}  // namespace Veko::Gateway
