/*
 * Turns the order endpoints' parsed JSON into trading records for insert, modify and cancel. Each
 * builder zeroes its record, stamps the user, account and this gateway's input way, then fills and
 * checks fields one at a time, returning the first error or nullopt. Client texts pass through
 * keptRequestText so a long value is cut on a UTF-8 character boundary.
 */
#include "RestAPI/OrderRequests.h"

#include "RestAPI/Vocabulary.h"
#include "TradeApi/protocol/FieldText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Veko::Gateway {

std::string_view keptRequestText(std::string_view text, std::size_t fieldSize) {
  // One byte of the field is kept back from the text. Example: "héllo" (é is the bytes C3 A9) with
  // fieldSize 3 gives length 2, which lands on A9; the loop backs off to 1 and returns "h".
  std::size_t length = std::min(text.size(), fieldSize - 1);
  if (length < text.size()) {
    // Back off over the continuation bytes (10xxxxxx) of the character that
    // does not fit, and its lead byte.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return text.substr(0, length);
}

namespace {

constexpr int kSideBuy = code(Side::kBuy);
constexpr int kOpen = code(OpenClose::kOpen);
constexpr int kClose = code(OpenClose::kClose);
constexpr int kTifDay = code(TimeInForce::kDay);
constexpr int kTypeMarket = code(OrderType::kMarket);
constexpr int kTypeLimit = code(OrderType::kLimit);
// The way every order of this gateway is entered, as the front counts it.
constexpr int kInputWay = code(InputWay::kGateway);

template <std::size_t N>
void copyRequestText(char (&field)[N], const std::string& text) {
  copyText(field, keptRequestText(text, N));
}

}  // namespace

std::optional<ApiError> buildOrderInsert(const JsonDoc& request, const std::string& user,
                                         const std::string& account, OrderInsertField& record) {
  // Zeroing first means any field a request does not set stays 0. A market order's price is one
  // such field.
  std::memset(&record, 0, sizeof(record));
  record.InputWay = kInputWay;
  copyText(record.User, user);
  copyText(record.Acct, account);
  copyRequestText(record.UserOrdID, request.getString("clord_id"));

  if (!exchangeFromText(request.getString("exchange"), record.Exch)) return kInvalidExchange;

  const std::string symbol = request.getString("symbol");
  if (symbol.empty()) return kInvalidSymbol;
  copyRequestText(record.Code, symbol);

  if (!sideFromText(request.getString("side"), record.Side)) return kInvalidSide;
  // The default follows the side: a buy opens and any other side closes. A non-empty "open_close"
  // then overrides it.
  record.OpenClose = record.Side == kSideBuy ? kOpen : kClose;

  const std::string openClose = request.getString("open_close");
  if (!openClose.empty() && !openCloseFromText(openClose, record.OpenClose)) return kInvalidOpenClose;

  const double qty = request.getDouble("qty");
  // Written as !(qty > 0) so that a NaN quantity is refused along with zero and negatives.
  if (!(qty > 0)) return kInvalidQty;
  record.Qty = qty;

  const std::string tif = request.getString("tif");
  if (tif.empty()) {
    record.TIF = kTifDay;
  } else if (!tifFromText(tif, record.TIF)) {
    return kInvalidTimeInForce;
  }

  if (!orderTypeFromText(request.getString("type"), record.OrdType)) return kInvalidOrderType;
  // The flag is set only for the limit-and-day combination. It is checked after the time in force
  // has been resolved, so a missing "tif" counts as day.
  if (record.OrdType == kTypeLimit && record.TIF == kTifDay) record.LimitDayFlag = 1;

  if (record.OrdType != kTypeMarket) {
    const double price = request.getDouble("price");
    if (!(price > 0 && price <= kMaxPrice)) return kInvalidPrice;
    record.Price = price;
  }

  // Only the exact text "YES" sets the flag; any other value leaves it 0.
  if (request.getString("allow_eth") == "YES") record.Extra = 1;
  return std::nullopt;
}

std::optional<ApiError> buildOrderUpdate(const JsonDoc& request, const std::string& user,
                                         const std::string& account, OrderUpdateField& record) {
  std::memset(&record, 0, sizeof(record));
  copyText(record.User, user);
  copyText(record.Acct, account);
  copyRequestText(record.OrdID, request.getString("order_id"));
  record.InputWay = kInputWay;

  const double price = request.getDouble("price");
  // Unlike an insert, a modification accepts a price of 0.
  if (!(price >= 0 && price <= kMaxPrice)) return kInvalidPrice;
  record.Price = price;

  const double qty = request.getDouble("qty");
  if (!(qty > 0)) return kInvalidQty;
  record.Qty = qty;
  return std::nullopt;
}

bool cancellableStatus(int status) {
  return status == code(OrderStatus::kPending) || status == code(OrderStatus::kNew) ||
         status == code(OrderStatus::kPartiallyFilled);
}

void buildOrderCancel(const OrderField& order, const std::string& user, const std::string& account,
                      OrderCancelField& record) {
  std::memset(&record, 0, sizeof(record));
  copyText(record.User, user);
  copyText(record.Acct, account);
  // The exchange, code and order id come from the cached order, not from the client's request.
  record.Exch = order.Exch;
  copyText(record.Code, fieldView(order.Code));
  copyText(record.OrdID, fieldView(order.OrdID));
  record.InputWay = kInputWay;
}

}  // namespace Veko::Gateway
