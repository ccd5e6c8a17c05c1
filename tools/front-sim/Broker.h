#pragma once
// The paper-trading book behind the simulated front: users, accounts, holdings,
// orders and trades, and the rules that accept, fill, modify and cancel orders.
//
// Orders fill whole or not at all, at the instrument's reference price:
// market orders at once, limit orders as soon as they are marketable (a BUY
// whose limit is at or above the reference price, a SELL at or below it), so a
// marketable limit gets the reference price, never worse than its limit.
// IOC and FOK orders that cannot fill at once are canceled.
//
// Cash: a BUY holds quantity x (limit price, or the reference price for a
// market order) of the sub-account in the exchange's currency, from Available
// into Frozen; the fill releases the hold and pays the trade from Cash and
// Balance. Holdings: a SELL holds its quantity from CanCloseVol into FrozenVol;
// the fill releases the hold and lowers Vol. Every SELL counts as closing: the
// front does not sell short. The base account (SubType non-zero) follows its
// sub-accounts, converted at their CurrencyRate.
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
  struct BookOrder {
    OrderField record{};  // zero-filled: unset bytes go out on the wire
    double heldCash = 0;  // BUY: cash held for the open quantity
    double heldQty = 0;   // SELL: holding held for the open quantity
  };

  BookOrder* findOrder(const std::string& orderId);
  void appendOrder(const BookOrder& order);
  AccountField* subAccount(const std::string& account, int32_t currency);
  PositionField* findPosition(const std::string& account, const Instrument& instrument);
  PositionField& holding(const std::string& account, const Instrument& instrument);

  Reject checkHold(const BookOrder& order, double openQty, double holdPrice);
  void setHold(BookOrder& order, double openQty, double holdPrice);
  void releaseHold(BookOrder& order);
  void moveCash(const OrderField& order, double paid, double heldChange);

  bool marketable(const OrderField& order) const;
  double holdPrice(const OrderField& order, double limitPrice) const;
  void matchOrFinish(BookOrder& order, std::vector<BookEvent>& events);
  void fill(BookOrder& order, std::vector<BookEvent>& events);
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
  std::vector<TradeField> m_trades;
  int m_orderSeq = 0;
  int m_tradeSeq = 0;
};

}  // namespace Veko::FrontSim
