#pragma once
// What the gateway knows of the account: orders, trades, positions, accounts
// and the inserts the front refused, loaded by every synchronisation and kept
// current by the front's pushes. Nothing is ever removed: a reconnection
// overwrites record by record.
//
// Keys, as the query endpoints rely on them for their answers' order:
//   orders     the order id
//   trades     the order id, then the trade id
//   positions  account + "-" + exchange word ("Unknown" outside the words) + "-" + code
//   accounts   0 for the base account, else the currency code
//   refused    the client order id of the insert, in arrival order under it
//
// Thread-safe: stores come from the trading client's callback thread, reads
// from the HTTP workers. A read runs its visitor under the cache's lock, so
// that an answer is one consistent snapshot; visitors must not call out.
//
// Events: with an event hub set, every store and every change of the
// session's status publishes one event, under the same lock as the change,
// in the order the cache applied them. A subscriber registered under that
// lock gets a snapshot as of the last event and then every event after it,
// so nothing is missed or repeated across the hand-over.

#include "RestAPI/EventHub.h"
#include "TradeApi/protocol/Records.h"
#include "common/Clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Veko::Gateway {

template <class Record>
using RecordVisitor = std::function<void(const Record&)>;

// "/query/order": one order by id, or the orders and refused inserts of one
// client order id (in the form the insert kept), or everything.
struct OrderQuery {
  std::string orderId;
  std::optional<std::string> clordId;
};

// "/query/trade": the trades of one order or of all; each filter applies
// when given.
struct TradeQuery {
  std::string orderId;
  std::optional<int> exchange;
  std::string symbol;
};

// "/query/position": with both an exchange word and a symbol, the one
// position of `account` filed under them; otherwise the filters that are given.
struct PositionQuery {
  std::string account;
  std::string exchangeWord;
  std::optional<int> exchange;  // the code of exchangeWord, for the filter path
  std::string symbol;
};

struct CacheCounts {
  std::size_t orders = 0;
  std::size_t trades = 0;
  std::size_t positions = 0;
  std::size_t accounts = 0;
  std::size_t refusedInserts = 0;
};

class TradingCache {
 public:
  explicit TradingCache(std::shared_ptr<const Veko::Base::Common::Clock> clock);
  TradingCache(const TradingCache&) = delete;
  TradingCache& operator=(const TradingCache&) = delete;

  void storeAccount(const AccountField& account);
  void storePosition(const PositionField& position);
  void storeOrder(const OrderField& order);
  void storeTrade(const TradeField& trade);
  // An insert the front refused, kept under its client order id.
  void storeRefusedInsert(const OrderField& order);

  // Before the first store: told of every order stored (a push, the
  // synchronisation), after the cache's lock is released.
  void setOrderObserver(std::function<void(const OrderField&)> observer) { m_orderObserver = std::move(observer); }

  // Before the first store: where the events go (none without a hub).
  void setEventHub(std::shared_ptr<EventHub> hub);
  // The session's status as the snapshot shows it; publishes a "session"
  // event {"status", "reason"}.
  void setStatus(std::string_view status, const std::string& reason);
  // A subscriber of the event stream: a snapshot as of the last event
  // (or the kept events after `since`), then every event after it.
  void subscribe(std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber);

  // Seconds since the last account store (negative when the clock went back).
  std::int64_t accountsAge() const;

  // The visitor runs on each match in key order: orders first, then the
  // refused inserts. False when a look-up by id found nothing.
  bool readOrders(const OrderQuery& query, const RecordVisitor<OrderField>& visit) const;
  void readTrades(const TradeQuery& query, const RecordVisitor<TradeField>& visit) const;
  // False when the look-up by exchange word and symbol found nothing.
  bool readPositions(const PositionQuery& query, const RecordVisitor<PositionField>& visit) const;
  // `currency` 0 reads all.
  void readAccounts(int currency, const RecordVisitor<AccountField>& visit) const;

  // A copy of the cached order, for a cancel built from it.
  std::optional<OrderField> findOrder(const std::string& orderId) const;

  // A page of orders, newest first (insert date and time, then order id,
  // descending), of those `keep` accepts, starting after the order `after`
  // (its position, even if it no longer matches; "" for the first page).
  // True when more follow.
  bool readOrderPage(const std::function<bool(const OrderField&)>& keep, const std::string& after, std::size_t limit,
                     const RecordVisitor<OrderField>& visit) const;

  CacheCounts counts() const;

 private:
  // Under m_mutex.
  template <class Record>
  void publish(std::string_view type, const Record& record);
  std::string snapshotData() const;

  std::shared_ptr<const Veko::Base::Common::Clock> m_clock;
  std::shared_ptr<EventHub> m_events;
  std::function<void(const OrderField&)> m_orderObserver;
  mutable std::mutex m_mutex;
  std::map<std::string, OrderField> m_orders;
  // The order ids under each client order id (as the field holds it): a look-up
  // by client order id, which the order API makes for every order it places,
  // must not read the whole cache.
  std::unordered_map<std::string, std::set<std::string>> m_orderIdsByClordId;
  std::map<std::string, std::map<std::string, TradeField>> m_trades;
  std::size_t m_tradeCount = 0;
  std::map<std::string, PositionField> m_positions;
  std::map<int, AccountField> m_accounts;
  std::int32_t m_accountsTime = 0;  // seconds since 1970, low 32 bits
  std::map<std::string, std::list<OrderField>> m_refusedInserts;
  std::size_t m_refusedCount = 0;
  std::string m_status = "connecting";
};

// The cache keys of a record.
std::string positionKey(const PositionField& position);
int accountKey(const AccountField& account);

}  // namespace Veko::Gateway
