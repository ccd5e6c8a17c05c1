#pragma once
// The paper-trading book behind the simulated front: users, accounts, holdings,
// orders and trades, and the rules that accept, fill, modify and cancel orders.
//
// Orders fill whole at the instrument's reference price: market orders at
// once, limit orders as soon as they are marketable (a BUY whose limit is at
// or above the reference price, a SELL at or below it), so a marketable limit
// gets the reference price, never worse than its limit. IOC and FOK orders
// that cannot fill at once are canceled. A limit order that rests is never
// marketable; market activity (MarketActivity.h) fills it, in parts, at its
// own limit price.
//
// Cash: a BUY holds quantity x (limit price, or the reference price for a
// market order) of the sub-account in the exchange's currency, from Available
// into Frozen; a fill releases the hold of what it fills and pays the trade
// from Cash and Balance. Holdings: a SELL holds its quantity from CanCloseVol
// into FrozenVol; a fill releases the hold of what it fills and lowers Vol.
// Every SELL counts as closing: the front does not sell short. The base
// account (SubType non-zero) follows its sub-accounts, converted at their
// CurrencyRate.
//
// Records put in from outside (seeding) are taken as given: nothing is held
// for a seeded open order, and a seeded account is not recomputed until one of
// its orders changes it.
//
// Not thread-safe: the owner serialises every call.

#include "front-sim/BookEvent.h"
#include "front-sim/Market.h"
#include "front-sim/Rejection.h"

#include "TradeApi/protocol/Records.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Veko::FrontSim {

struct UserAccount {
  std::string user;
  std::string password;
  std::string account;
};

struct OrderOutcome {
  Reject reject = Reject::kNone;
  // The order after the request; zero-filled when the request found none.
  OrderField order{};
  // What to push, in order.
  std::vector<BookEvent> events;
};

class Broker {
 public:
  Broker(ReferencePrices prices, uint32_t seed);

  void addUser(const UserAccount& user);
  // kNone with the user's account, kUnknownUser or kWrongPassword.
  Reject login(const std::string& user, const std::string& password, std::string& account) const;
  // The account of a configured user or of any record in the book.
  bool knowsAccount(const std::string& account) const;

  OrderOutcome insert(const OrderInsertField& request);
  OrderOutcome modify(const OrderUpdateField& request);
  OrderOutcome cancel(const OrderCancelField& request);

  double referencePrice(const Instrument& instrument) const { return m_prices.price(instrument); }
  // Sets the price and fills the resting orders it makes marketable.
  std::vector<BookEvent> setReferencePrice(const Instrument& instrument, double price);

  // ---- for market activity ----
  // Instruments with a reference price of their own.
  std::vector<Instrument> pricedInstruments() const { return m_prices.instruments(); }
  // A resting order (an open limit order with quantity left) chosen by
  // `draw`, any number: the same draw on the same book chooses the same order.
  // Null when none rests. Valid until the book changes.
  const OrderField* restingOrder(uint64_t draw) const;
  // Sets the reference price unless an open order would become marketable
  // at it (a resting BUY limit at or above it, a SELL at or below it): false,
  // and nothing changes, then. A price set this way fills nothing.
  bool movePriceQuietly(const Instrument& instrument, double price);
  // Fills `quantity` of a resting order, or all that is left of it when less
  // is, at its limit price: the trade, the order (PARTIALLY_FILLED or FILLED)
  // and the position to push. Nothing for an order that does not rest.
  std::vector<BookEvent> fillAtLimit(const std::string& orderId, double quantity);

  // The records of one account, in the order a query returns them.
  std::vector<AccountField> accounts(const std::string& account) const;
  std::vector<PositionField> positions(const std::string& account) const;
  std::vector<OrderField> orders(const std::string& account) const;
  std::vector<TradeField> trades(const std::string& account) const;

  // Seeding: each replaces the record with the same key or appends a new one.
  // Keys: account and base flag (or currency for a sub-account); account,
  // exchange and code; order id; trade id.
  void putAccount(const AccountField& record);
  void putPosition(const PositionField& record);
  void putOrder(const OrderField& record);
  void putTrade(const TradeField& record);
  // Forgets every record of the account (a configured user's account stays known).
  void clearAccount(const std::string& account);
  // Recomputes the base account from the sub-accounts (done by every cash
  // movement; for seeders that want it at once).
  void refreshBaseAccount(const std::string& account);

 private:
  static constexpr std::size_t kNotOpen = static_cast<std::size_t>(-1);

  struct BookOrder {
    OrderField record{};              // zero-filled: unset bytes go out on the wire
    double heldCash = 0;              // BUY: cash held for the open quantity
    double heldQty = 0;               // SELL: holding held for the open quantity
    std::size_t openSlot = kNotOpen;  // its place in m_open while not final
  };

  BookOrder* findOrder(const std::string& orderId);
  void appendOrder(const BookOrder& order);
  // Puts the order into m_open or takes it out, after any change of its status.
  void track(BookOrder& order);
  void rebuildIndexes();
  AccountField* subAccount(const std::string& account, int32_t currency);
  PositionField* findPosition(const std::string& account, const Instrument& instrument);
  PositionField& holding(const std::string& account, const Instrument& instrument);

  Reject checkHold(const BookOrder& order, double openQty, double holdPrice);
  void setHold(BookOrder& order, double openQty, double holdPrice);
  void releaseHold(BookOrder& order);
  void shrinkHold(BookOrder& order, double openQty);
  void moveCash(const OrderField& order, double paid, double heldChange);

  bool marketable(const OrderField& order) const;
  static bool marketableAt(const OrderField& order, double reference);
  double holdPrice(const OrderField& order, double limitPrice) const;
  void matchOrFinish(BookOrder& order, std::vector<BookEvent>& events);
  void fill(BookOrder& order, double quantity, double price, std::vector<BookEvent>& events);
  void pushHolding(const OrderField& order, std::vector<BookEvent>& events);
  void stampUpdate(OrderField& order, int32_t status, int32_t execType);

  std::string newOrderId();
  std::string newTradeId();
  std::string exchangeId();

  ReferencePrices m_prices;
  std::mt19937 m_random;
  std::map<std::string, UserAccount> m_users;
  std::vector<AccountField> m_accounts;
  std::vector<PositionField> m_positions;
  std::vector<BookOrder> m_orders;
  // OrdID -> position in m_orders: a long run of orders must not make each
  // new one slower than the last.
  std::unordered_map<std::string, std::size_t> m_orderIndex;
  // Positions in m_orders of the orders not final, in no order: price changes
  // and market activity look at these only, however long the run.
  std::vector<std::size_t> m_open;
  std::vector<TradeField> m_trades;
  // TrdID of every trade, for new ids that are free without a search.
  std::unordered_set<std::string> m_tradeIds;
  int m_orderSeq = 0;
  int m_tradeSeq = 0;
};

}  // namespace Veko::FrontSim
