/*
 * Simulated broker book. It keeps users, accounts, positions, orders and trades, and turns
 * requests and price changes into lists of BookEvents for the affected account. Each request is
 * validated, then checked against available cash (buys) or closeable quantity (sells). Only then
 * is the hold set, after which matchOrFinish fills the order at once at the reference price or
 * cancels IOC/FOK orders. fill moves cash and positions, records a trade and emits trade, order
 * and position events. m_orderIndex maps order ids to m_orders indexes and m_open lists the
 * indexes of non-final orders. track must follow every status change to keep both consistent, and
 * direct seeding through put... and clearAccount goes through the same indexes.
 */
#include "front-sim/Broker.h"

#include "front-sim/Clock.h"

#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Veko::FrontSim {

namespace {

// Also false for NaN and infinities; every quantity and price check goes through it.
bool isPositive(double value) {
  return value > 0 && std::isfinite(value);
}

bool isSide(int32_t side) {
  return side == code(Side::kBuy) || side == code(Side::kSell);
}

bool isLimitType(int32_t type) {
  return type == code(OrderType::kLimit) || type == code(OrderType::kELimit) ||
         type == code(OrderType::kOddLimit);
}

bool isOrderType(int32_t type) {
  return type == code(OrderType::kMarket) || isLimitType(type);
}

bool isFinal(int32_t status) {
  return status == code(OrderStatus::kFilled) || status == code(OrderStatus::kCanceled) ||
         status == code(OrderStatus::kRejected) || status == code(OrderStatus::kExpired);
}

bool cancelsUnfilled(int32_t tif) {
  return tif == code(TimeInForce::kIOC) || tif == code(TimeInForce::kFOK);
}

bool isBuy(const OrderField& order) {
  return order.Side == code(Side::kBuy);
}

// What market activity may fill: an open limit order with quantity left.
bool rests(const OrderField& order) {
  return !isFinal(order.Status) && isLimitType(order.OrdType) && isPositive(order.RemainQty) &&
         isPositive(order.Price);
}

// Whole units for the int32 Vol fields; quantities beyond them are clamped.
int32_t wholeUnits(double quantity) {
  // !(quantity > 0) also maps NaN to 0. Example: 12.7 becomes 12 by truncation, and 3e9 becomes
  // INT32_MAX.
  if (!(quantity > 0)) return 0;
  if (quantity >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(quantity);
}

Instrument instrumentOf(const OrderField& order) {
  return Instrument{order.Exch, fieldText(order.Code)};
}

// A position's key is account, exchange and code.
bool sameInstrument(const PositionField& position, const std::string& account, const Instrument& instrument) {
  return fieldView(position.Acct) == account && position.Exch == instrument.exchange &&
         fieldView(position.Code) == instrument.code;
}

template <class Record>
std::vector<Record> ofAccount(const std::vector<Record>& records, const std::string& account) {
  std::vector<Record> selected;
  for (const auto& record : records) {
    if (fieldView(record.Acct) == account) selected.push_back(record);
  }
  return selected;
}

template <class Record>
void eraseAccount(std::vector<Record>& records, const std::string& account) {
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const Record& r) { return fieldView(r.Acct) == account; }),
                records.end());
}

// Replaces only the first record that sameKey matches; otherwise appends.
template <class Record, class SameKey>
void replaceOrAppend(std::vector<Record>& records, const Record& record, SameKey sameKey) {
  for (auto& existing : records) {
    if (sameKey(existing)) {
      existing = record;
      return;
    }
  }
  records.push_back(record);
}

}  // namespace

// The seed fixes the sequence of exchange ids drawn from m_random.
Broker::Broker(ReferencePrices prices, uint32_t seed) : m_prices(std::move(prices)), m_random(seed) {}

// ---- users --------------------------------------------------------------------

void Broker::addUser(const UserAccount& user) {
  // A later user with the same name replaces the earlier entry.
  m_users[user.user] = user;
}

// account is written only when the login succeeds.
Reject Broker::login(const std::string& user, const std::string& password, std::string& account) const {
  const auto found = m_users.find(user);
  if (found == m_users.end()) return Reject::kUnknownUser;
  if (found->second.password != password) return Reject::kWrongPassword;
  account = found->second.account;
  return Reject::kNone;
}

// Known when a user maps to it or an account record carries it. An empty name is never known.
bool Broker::knowsAccount(const std::string& account) const {
  if (account.empty()) return false;
  for (const auto& entry : m_users) {
    if (entry.second.account == account) return true;
  }
  return std::any_of(m_accounts.begin(), m_accounts.end(),
                     [&](const AccountField& a) { return fieldView(a.Acct) == account; });
}

// ---- order requests -------------------------------------------------------------

OrderOutcome Broker::insert(const OrderInsertField& request) {
  OrderOutcome outcome;
  const std::string account = fieldText(request.Acct);
  // Qty wins, and Vol is used only when Qty is 0.
  const double quantity = request.Qty != 0 ? request.Qty : request.Vol;
  const int32_t currency = currencyOfExchange(request.Exch);
  const bool limit = isLimitType(request.OrdType);

  // Only the first failing check is reported, in this order.
  if (!knowsAccount(account)) {
    outcome.reject = Reject::kUnknownAccount;
  } else if (currency == 0) {
    outcome.reject = Reject::kBadExchange;
  } else if (fieldView(request.Code).empty()) {
    outcome.reject = Reject::kBadSymbol;
  } else if (!isSide(request.Side)) {
    outcome.reject = Reject::kBadSide;
  } else if (!isOrderType(request.OrdType)) {
    outcome.reject = Reject::kBadOrderType;
  } else if (!isPositive(quantity)) {
    outcome.reject = Reject::kBadQuantity;
  } else if (limit && !isPositive(request.Price)) {
    outcome.reject = Reject::kBadPrice;
  } else if (subAccount(account, currency) == nullptr) {
    outcome.reject = Reject::kNoCurrencyAccount;
  }
  if (outcome.reject != Reject::kNone) return outcome;

  const Stamp stamp = now();
  // The candidate is built in full before checkHold, which reads account, side, exchange and code
  // from it. A rejected request leaves nothing in the book and uses no order id.
  BookOrder candidate;
  OrderField& o = candidate.record;
  copyText(o.BrokerID, fieldView(request.BrokerID));
  copyText(o.Acct, account);
  o.Exch = request.Exch;
  copyText(o.Code, fieldView(request.Code));
  o.TradingDay = stamp.date;
  o.InsertDate = stamp.date;
  o.InsertTime = stamp.time;
  copyText(o.User, fieldView(request.User));
  copyText(o.UserOrdID, fieldView(request.UserOrdID));
  o.OpenClose = request.OpenClose;
  o.Side = request.Side;
  o.Vol = wholeUnits(quantity);
  // Market orders store price 0; their hold is priced at the reference price instead.
  o.Price = limit ? request.Price : 0;
  o.OrdType = request.OrdType;
  o.TIF = request.TIF;
  o.LimitDayFlag = request.LimitDayFlag;
  copyText(o.Bcan, fieldView(request.Bcan));
  o.ExchTrdDay = stamp.date;
  o.InputWay = request.InputWay;
  o.Extra = request.Extra;
  o.DestID = request.DestID;
  o.Qty = quantity;
  o.RemainQty = quantity;
  copyText(o.AuxText, fieldView(request.AuxText));
  o.AuxValue = request.AuxValue;

  const double price = holdPrice(o, request.Price);
  outcome.reject = checkHold(candidate, quantity, price);
  if (outcome.reject != Reject::kNone) return outcome;

  copyText(o.OrdID, newOrderId());
  copyText(o.ExchOrdID, exchangeId());
  stampUpdate(o, code(OrderStatus::kNew), code(ExecType::kNew));
  // appendOrder copies the candidate, so the live order is taken from m_orders after the push.
  appendOrder(candidate);
  BookOrder& order = m_orders.back();
  setHold(order, quantity, price);
  // The New state is the first event, before any fill events.
  outcome.events.emplace_back(order.record);
  matchOrFinish(order, outcome.events);
  // Called after matching, so an order that was filled or cancelled at once leaves m_open.
  track(order);
  outcome.order = order.record;
  return outcome;
}

OrderOutcome Broker::modify(const OrderUpdateField& request) {
  OrderOutcome outcome;
  BookOrder* order = findOrder(fieldText(request.OrdID));
  // An order of another account is reported as unknown, the same as a missing one.
  if (order == nullptr || fieldView(order->record.Acct) != fieldView(request.Acct)) {
    outcome.reject = Reject::kUnknownOrder;
    return outcome;
  }
  OrderField& o = order->record;
  // Set before the checks, so a reject still carries the order's current state.
  outcome.order = o;
  const bool limit = isLimitType(o.OrdType);
  if (isFinal(o.Status)) {
    outcome.reject = Reject::kOrderFinal;
  } else if (!isPositive(request.Qty)) {
    outcome.reject = Reject::kBadQuantity;
  } else if (request.Qty <= o.TradeQty) {
    outcome.reject = Reject::kQuantityBelowTraded;
  } else if (limit && !isPositive(request.Price)) {
    outcome.reject = Reject::kBadPrice;
  } else if (subAccount(fieldText(o.Acct), currencyOfExchange(o.Exch)) == nullptr) {
    outcome.reject = Reject::kNoCurrencyAccount;
  }
  const double openQty = request.Qty - o.TradeQty;
  const double price = holdPrice(o, request.Price);
  // checkHold measures only the growth over what the order already holds. Example: a buy holding
  // 600 for 60 at 10, changed to 80 at 10, needs 200 more available.
  if (outcome.reject == Reject::kNone) outcome.reject = checkHold(*order, openQty, price);
  if (outcome.reject != Reject::kNone) return outcome;

  setHold(*order, openQty, price);
  // Market orders keep price 0.
  if (limit) o.Price = request.Price;
  o.Qty = request.Qty;
  o.Vol = wholeUnits(request.Qty);
  o.RemainQty = openQty;
  // The status stays as it was; only the exec type marks the replacement.
  stampUpdate(o, o.Status, code(ExecType::kReplaced));
  outcome.events.emplace_back(o);
  matchOrFinish(*order, outcome.events);
  track(*order);
  outcome.order = o;
  return outcome;
}

OrderOutcome Broker::cancel(const OrderCancelField& request) {
  OrderOutcome outcome;
  BookOrder* order = findOrder(fieldText(request.OrdID));
  if (order == nullptr || fieldView(order->record.Acct) != fieldView(request.Acct)) {
    outcome.reject = Reject::kUnknownOrder;
    return outcome;
  }
  OrderField& o = order->record;
  outcome.order = o;
  if (isFinal(o.Status)) {
    outcome.reject = Reject::kOrderFinal;
    return outcome;
  }
  // Frees cash frozen by a buy or returns the frozen quantity of a sell to CanCloseVol.
  releaseHold(*order);
  o.RemainQty = 0;
  stampUpdate(o, code(OrderStatus::kCanceled), code(ExecType::kCanceled));
  track(*order);
  outcome.events.emplace_back(o);
  // For sells, the position is appended so the restored closeable quantity is pushed too.
  pushHolding(o, outcome.events);
  outcome.order = o;
  return outcome;
}

std::vector<BookEvent> Broker::setReferencePrice(const Instrument& instrument, double price) {
  m_prices.set(instrument, price);
  std::vector<std::size_t> filling;
  // Collected first because fill calls track, which swap-removes from m_open and would skip or
  // revisit entries during this loop.
  for (const std::size_t index : m_open) {
    const OrderField& o = m_orders[index].record;
    if (o.Exch == instrument.exchange && fieldView(o.Code) == instrument.code && marketable(o))
      filling.push_back(index);
  }
  // In the order they were placed, as a queue at one price would fill them.
  std::sort(filling.begin(), filling.end());
  std::vector<BookEvent> events;
  for (const std::size_t index : filling) {
    BookOrder& order = m_orders[index];
    // The whole remainder fills at the new price, not at the order's limit.
    fill(order, order.record.RemainQty, price, events);
  }
  return events;
}

// ---- market activity ----------------------------------------------------------------

const OrderField* Broker::restingOrder(uint64_t draw) const {
  const std::size_t count = m_open.size();
  // draw picks the starting slot, and the scan wraps through every open order. Example: 5 open and
  // draw 12 checks slots 2, 3, 4, 0, 1. The pointer refers into m_orders.
  const std::size_t first = count == 0 ? 0 : static_cast<std::size_t>(draw % count);
  for (std::size_t i = 0; i < count; ++i) {
    const OrderField& o = m_orders[m_open[(first + i) % count]].record;
    if (rests(o)) return &o;
  }
  return nullptr;
}

// Returns false and leaves the price unchanged when any open order of the instrument would be
// marketable at the new price. Otherwise it sets the price without emitting events.
bool Broker::movePriceQuietly(const Instrument& instrument, double price) {
  for (const std::size_t index : m_open) {
    const OrderField& o = m_orders[index].record;
    // The code, dearest to compare, last: a long book is scanned at every move.
    if (o.Exch == instrument.exchange && marketableAt(o, price) && fieldView(o.Code) == instrument.code)
      return false;
  }
  m_prices.set(instrument, price);
  return true;
}

std::vector<BookEvent> Broker::fillAtLimit(const std::string& orderId, double quantity) {
  std::vector<BookEvent> events;
  BookOrder* order = findOrder(orderId);
  // Unknown or non-resting orders, and quantities that are not positive, give no events.
  if (order == nullptr || !rests(order->record) || !isPositive(quantity)) return events;
  // Capped at what remains, filled at the order's own limit price.
  fill(*order, std::min(quantity, order->record.RemainQty), order->record.Price, events);
  return events;
}

// ---- holds and cash ---------------------------------------------------------------

Reject Broker::checkHold(const BookOrder& order, double openQty, double price) {
  const OrderField& o = order.record;
  const std::string account = fieldText(o.Acct);
  if (isBuy(o)) {
    // Cash needed beyond what this order already holds. Example: open 100 at 5.0 with 200 held
    // needs 300 available.
    const double extra = openQty * price - order.heldCash;
    const AccountField* cash = subAccount(account, currencyOfExchange(o.Exch));
    // !(extra <= Available) also rejects when Available is NaN.
    if (extra > 0 && (cash == nullptr || !(extra <= cash->Available))) return Reject::kCashShort;
    return Reject::kNone;
  }
  const double extra = openQty - order.heldQty;
  const PositionField* position = findPosition(account, instrumentOf(o));
  // Sells are checked against the position's CanCloseVol, and with no position any growth is
  // refused.
  if (extra > 0 && (position == nullptr || !(extra <= position->CanCloseVol))) return Reject::kCloseableShort;
  return Reject::kNone;
}

void Broker::setHold(BookOrder& order, double openQty, double price) {
  const OrderField& o = order.record;
  if (isBuy(o)) {
    const double held = openQty * price;
    // With paid 0, moveCash only moves the difference between Frozen and Available, so a smaller
    // hold releases cash.
    moveCash(o, 0, held - order.heldCash);
    order.heldCash = held;
    return;
  }
  const double change = openQty - order.heldQty;
  if (change != 0) {
    // holding creates the position if it does not exist yet.
    PositionField& position = holding(fieldText(o.Acct), instrumentOf(o));
    position.FrozenVol += change;
    position.CanCloseVol -= change;
  }
  // Recorded even when unchanged.
  order.heldQty = openQty;
}

void Broker::releaseHold(BookOrder& order) {
  setHold(order, 0, 0);
}

// After a fill the hold covers what is left open, and never grows: a seeded
// order, which holds nothing, still holds nothing.
void Broker::shrinkHold(BookOrder& order, double openQty) {
  const OrderField& o = order.record;
  if (isBuy(o)) {
    // For a buy, the hold is capped at what is open times the limit price. Example: 1000 held for
    // 100 at 10, filled 40, leaves 600 held and releases 400. A market buy has price 0, so its
    // hold drops to 0.
    const double held = std::min(order.heldCash, openQty * o.Price);
    moveCash(o, 0, held - order.heldCash);
    order.heldCash = held;
    return;
  }
  // The price is not used for sells.
  setHold(order, std::min(order.heldQty, openQty), 0);
}

void Broker::moveCash(const OrderField& order, double paid, double heldChange) {
  const std::string account = fieldText(order.Acct);
  AccountField* cash = subAccount(account, currencyOfExchange(order.Exch));
  if (cash == nullptr) return;
  // paid lowers Cash and Balance, so negative paid from a sale raises them. Both paid and
  // heldChange come out of Available and CashAvailable.
  cash->Cash -= paid;
  cash->Balance -= paid;
  cash->Frozen += heldChange;
  cash->Available -= paid + heldChange;
  cash->CashAvailable -= paid + heldChange;
  // The base record is recomputed after every cash change on a sub-account.
  refreshBaseAccount(account);
}

void Broker::refreshBaseAccount(const std::string& account) {
  AccountField* base = nullptr;
  for (auto& a : m_accounts) {
    // The base is the record of the account with a non-zero SubType; if several exist, the last
    // one wins.
    if (a.SubType != 0 && fieldView(a.Acct) == account) base = &a;
  }
  if (base == nullptr) return;
  // Without a positive rate, the base keeps its old figures.
  const double baseRate = base->CurrencyRate > 0 ? base->CurrencyRate : hkdRate(base->Currency);
  if (!(baseRate > 0)) return;
  base->PreBalance = base->Cash = base->Balance = base->Frozen = base->Available = base->CashAvailable =
      base->CloseProfit = 0;
  for (const auto& sub : m_accounts) {
    if (sub.SubType != 0 || fieldView(sub.Acct) != account) continue;
    // Converts a sub-account into the base currency. Example: a sub rate of 2 over a base rate of
    // 1 doubles each of its amounts in the sums.
    const double factor = (sub.CurrencyRate > 0 ? sub.CurrencyRate : hkdRate(sub.Currency)) / baseRate;
    base->PreBalance += sub.PreBalance * factor;
    base->Cash += sub.Cash * factor;
    base->Balance += sub.Balance * factor;
    base->Frozen += sub.Frozen * factor;
    base->Available += sub.Available * factor;
    base->CashAvailable += sub.CashAvailable * factor;
    base->CloseProfit += sub.CloseProfit * factor;
  }
}

// ---- matching -------------------------------------------------------------------------

bool Broker::marketable(const OrderField& order) const {
  return marketableAt(order, m_prices.price(instrumentOf(order)));
}

bool Broker::marketableAt(const OrderField& order, double reference) {
  if (!isLimitType(order.OrdType)) return true;
  // Market orders are always marketable. A buy limit of 10 is marketable at reference 9.5, and a
  // sell limit of 10 is not.
  return isBuy(order) ? order.Price >= reference : order.Price <= reference;
}

double Broker::holdPrice(const OrderField& order, double limitPrice) const {
  return isLimitType(order.OrdType) ? limitPrice : m_prices.price(instrumentOf(order));
}

void Broker::matchOrFinish(BookOrder& order, std::vector<BookEvent>& events) {
  OrderField& o = order.record;
  if (marketable(o)) {
    // Fills everything left at the reference price, not the limit.
    fill(order, o.RemainQty, m_prices.price(instrumentOf(o)), events);
    return;
  }
  // Other orders that are not marketable stay open to rest.
  if (cancelsUnfilled(o.TIF)) {
    releaseHold(order);
    o.RemainQty = 0;
    copyText(o.OrdStatusInfo, "Canceled: not marketable");
    stampUpdate(o, code(OrderStatus::kCanceled), code(ExecType::kCanceled));
    events.emplace_back(o);
  }
  pushHolding(o, events);
}

void Broker::fill(BookOrder& order, double quantity, double price, std::vector<BookEvent>& events) {
  OrderField& o = order.record;
  const std::string account = fieldText(o.Acct);
  const Instrument instrument = instrumentOf(o);
  // 0 when quantity covers all that remains.
  const double remaining = quantity < o.RemainQty ? o.RemainQty - quantity : 0;
  const Stamp stamp = now();

  // The hold is released before payment. Example: a buy of 100 at limit 10 holding 1000, filled at
  // 9, releases 1000 and then pays 900, so Available falls by 900 net.
  shrinkHold(order, remaining);
  if (isBuy(o)) {
    moveCash(o, quantity * price, 0);
    PositionField& position = holding(account, instrument);
    const double total = position.Vol + quantity;
    // Weighted average. Example: 100 at 10 plus 50 at 13 gives (1000 + 650) / 150 = 11.
    position.OpenPrice = total > 0 ? (position.OpenPrice * position.Vol + price * quantity) / total : price;
    position.OpenPriceNet = position.OpenPrice;
    position.Vol = total;
    position.CanCloseVol += quantity;
  } else {
    PositionField& position = holding(account, instrument);
    // Profit is measured against the average open price. CanCloseVol is clamped at 0.
    const double profit = (price - position.OpenPrice) * quantity;
    position.Vol -= quantity;
    position.CanCloseVol = std::max(0.0, position.CanCloseVol - quantity);
    if (AccountField* cash = subAccount(account, currencyOfExchange(o.Exch))) cash->CloseProfit += profit;
    // The negative payment credits the sale's proceeds.
    moveCash(o, -quantity * price, 0);
  }
  // Looked up again after the branch, so the position is the one holding returns, whichever branch
  // ran.
  PositionField& position = holding(account, instrument);
  position.LastPrice = price;
  position.TrdDay = stamp.date;

  TradeField trade{};
  copyText(trade.BrokerID, fieldView(o.BrokerID));
  trade.TradingDay = stamp.date;
  copyText(trade.TrdID, newTradeId());
  copyText(trade.OrdID, fieldView(o.OrdID));
  copyText(trade.Acct, account);
  trade.Exch = o.Exch;
  copyText(trade.Code, instrument.code);
  copyText(trade.User, fieldView(o.User));
  copyText(trade.UserOrdID, fieldView(o.UserOrdID));
  trade.OpenClose = o.OpenClose;
  trade.Side = o.Side;
  trade.TradeDate = stamp.date;
  trade.TradeTime = stamp.time;
  trade.Price = price;
  trade.Vol = wholeUnits(quantity);
  copyText(trade.ExchTrdID, exchangeId());
  trade.ExchTrdDay = stamp.date;
  trade.Qty = quantity;
  m_trades.push_back(trade);
  // Keeps newTradeId from reusing this id.
  m_tradeIds.insert(fieldText(trade.TrdID));

  o.TradeQty += quantity;
  o.TrdVol = wholeUnits(o.TradeQty);
  o.RemainQty = remaining;
  stampUpdate(o, code(remaining > 0 ? OrderStatus::kPartiallyFilled : OrderStatus::kFilled),
              code(ExecType::kTrade));
  // Drops the order from m_open once it is filled.
  track(order);

  // The events go out as trade, order state, then position.
  events.emplace_back(trade);
  events.emplace_back(o);
  events.emplace_back(position);
}

void Broker::pushHolding(const OrderField& order, std::vector<BookEvent>& events) {
  // Buys push no holding here; their fills push the position themselves.
  if (isBuy(order)) return;
  if (const PositionField* position = findPosition(fieldText(order.Acct), instrumentOf(order))) {
    events.emplace_back(*position);
  }
}

void Broker::stampUpdate(OrderField& order, int32_t status, int32_t execType) {
  const Stamp stamp = now();
  order.Status = status;
  order.ExecType = execType;
  order.UpdateDate = stamp.date;
  order.UpdateTime = stamp.time;
}

// ---- look-ups -------------------------------------------------------------------------

Broker::BookOrder* Broker::findOrder(const std::string& orderId) {
  const auto it = m_orderIndex.find(orderId);
  // The pointer refers into m_orders, so any later push or erase there can invalidate it.
  return it == m_orderIndex.end() ? nullptr : &m_orders[it->second];
}

void Broker::appendOrder(const BookOrder& order) {
  // The size before the push is the index the new order will get.
  m_orderIndex[fieldText(order.record.OrdID)] = m_orders.size();
  m_orders.push_back(order);
  // Cleared so track adds the copy fresh, whatever slot the source carried.
  m_orders.back().openSlot = kNotOpen;
  track(m_orders.back());
}

void Broker::track(BookOrder& order) {
  const bool open = !isFinal(order.record.Status);
  // No change when the open state already matches membership in m_open.
  if (open == (order.openSlot != kNotOpen)) return;
  if (open) {
    order.openSlot = m_open.size();
    m_open.push_back(static_cast<std::size_t>(&order - m_orders.data()));
    return;
  }
  const std::size_t slot = order.openSlot;
  // Swap-removal in constant time. Example: m_open [4, 7, 9] losing slot 0 becomes [9, 7], and
  // order 9's openSlot becomes 0. When the removed entry is last, the final line clears its slot
  // anyway.
  m_open[slot] = m_open.back();
  m_orders[m_open[slot]].openSlot = slot;
  m_open.pop_back();
  order.openSlot = kNotOpen;
}

// Needed after erasing from m_orders, which shifts every later index.
void Broker::rebuildIndexes() {
  m_orderIndex.clear();
  m_open.clear();
  for (std::size_t i = 0; i < m_orders.size(); ++i) {
    m_orderIndex[fieldText(m_orders[i].record.OrdID)] = i;
    m_orders[i].openSlot = kNotOpen;
    track(m_orders[i]);
  }
}

AccountField* Broker::subAccount(const std::string& account, int32_t currency) {
  for (auto& a : m_accounts) {
    // SubType 0 marks the per-currency sub-accounts; the first with the currency is used.
    if (a.SubType == 0 && a.Currency == currency && fieldView(a.Acct) == account) return &a;
  }
  return nullptr;
}

PositionField* Broker::findPosition(const std::string& account, const Instrument& instrument) {
  for (auto& position : m_positions) {
    if (sameInstrument(position, account, instrument)) return &position;
  }
  return nullptr;
}

PositionField& Broker::holding(const std::string& account, const Instrument& instrument) {
  if (PositionField* position = findPosition(account, instrument)) return *position;
  PositionField position{};
  copyText(position.Acct, account);
  position.Exch = instrument.exchange;
  copyText(position.Code, instrument.code);
  position.Currency = currencyOfExchange(instrument.exchange);
  // New positions start with VolMulti 1 and the exchange's currency.
  position.VolMulti = 1;
  position.TrdDay = now().date;
  m_positions.push_back(position);
  return m_positions.back();
}

std::vector<AccountField> Broker::accounts(const std::string& account) const {
  return ofAccount(m_accounts, account);
}

std::vector<PositionField> Broker::positions(const std::string& account) const {
  return ofAccount(m_positions, account);
}

std::vector<OrderField> Broker::orders(const std::string& account) const {
  std::vector<OrderField> selected;
  for (const auto& order : m_orders) {
    if (fieldView(order.record.Acct) == account) selected.push_back(order.record);
  }
  return selected;
}

std::vector<TradeField> Broker::trades(const std::string& account) const {
  return ofAccount(m_trades, account);
}

// ---- seeding ---------------------------------------------------------------------------

void Broker::putAccount(const AccountField& record) {
  replaceOrAppend(m_accounts, record, [&](const AccountField& a) {
    // Base records (non-zero SubType) match per account, and sub-accounts match per account and
    // currency.
    return fieldView(a.Acct) == fieldView(record.Acct) && (a.SubType != 0) == (record.SubType != 0) &&
           (record.SubType != 0 || a.Currency == record.Currency);
  });
}

void Broker::putPosition(const PositionField& record) {
  const Instrument instrument{record.Exch, fieldText(record.Code)};
  const std::string account = fieldText(record.Acct);
  replaceOrAppend(m_positions, record,
                  [&](const PositionField& p) { return sameInstrument(p, account, instrument); });
}

void Broker::putOrder(const OrderField& record) {
  BookOrder order;
  order.record = record;
  // A replacement keeps the old openSlot so track can see whether it was in m_open and add or
  // remove it for the new status. Its held amounts start from BookOrder's defaults, without any
  // cash moved.
  if (BookOrder* existing = findOrder(fieldText(record.OrdID))) {
    order.openSlot = existing->openSlot;
    *existing = order;
    track(*existing);
  } else {
    appendOrder(order);
  }
}

void Broker::putTrade(const TradeField& record) {
  replaceOrAppend(m_trades, record,
                  [&](const TradeField& t) { return fieldView(t.TrdID) == fieldView(record.TrdID); });
  // newTradeId skips seeded ids.
  m_tradeIds.insert(fieldText(record.TrdID));
}

void Broker::clearAccount(const std::string& account) {
  eraseAccount(m_accounts, account);
  eraseAccount(m_positions, account);
  eraseAccount(m_trades, account);
  m_tradeIds.clear();
  // Rebuilt from the remaining trades, so ids of the erased account can be issued again.
  for (const auto& trade : m_trades) m_tradeIds.insert(fieldText(trade.TrdID));
  m_orders.erase(std::remove_if(m_orders.begin(), m_orders.end(),
                                [&](const BookOrder& o) { return fieldView(o.record.Acct) == account; }),
                 m_orders.end());
  // Order indexes shifted by the erase are recomputed here.
  rebuildIndexes();
}

// ---- identifiers ---------------------------------------------------------------------------

std::string Broker::newOrderId() {
  char id[32];
  do {
    // "SIM" plus a 7-digit zero-padded counter, skipping ids that seeded orders already use.
    // Example: with m_orderSeq at 41 the next id is SIM0000042.
    std::snprintf(id, sizeof id, "SIM%07d", ++m_orderSeq);
  } while (findOrder(id) != nullptr);
  return id;
}

std::string Broker::newTradeId() {
  char id[32];
  do {
    std::snprintf(id, sizeof id, "TRD%07d", ++m_tradeSeq);
  } while (m_tradeIds.count(id) != 0);
  return id;
}

std::string Broker::exchangeId() {
  // A 10-digit number drawn from the seeded generator.
  std::uniform_int_distribution<uint64_t> digits(1000000000ULL, 9999999999ULL);
  return std::to_string(digits(m_random));
}

}  // namespace Veko::FrontSim
