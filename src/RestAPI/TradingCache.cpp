/*
 * Keeps the latest order, trade, position and account records and every refused insert, all under
 * one mutex, and serves both the query endpoints and the event stream from them. Each store
 * replaces the record under its key and, when a hub is set, publishes the record's JSON inside the
 * same locked section, so events come out in the order the changes were made. storeOrder also
 * keeps m_orderIdsByClordId in step with m_orders, and readOrders relies on that. Reads run their
 * visitors under the lock, and readOrderPage picks a page of newest-first orders with a bounded
 * heap.
 */
#include "RestAPI/TradingCache.h"

#include "RestAPI/JsonWriter.h"
#include "RestAPI/RecordJson.h"
#include "RestAPI/Vocabulary.h"
#include "TradeApi/protocol/FieldText.h"

#include <algorithm>
#include <vector>

namespace Veko::Gateway {

namespace {

// The JSON object of a record as the query answers show it.
void writeRecord(const OrderField& order, JsonWriter& out) { writeOrderJson(order, out); }
void writeRecord(const TradeField& trade, JsonWriter& out) { writeTradeJson(trade, out); }
void writeRecord(const PositionField& position, JsonWriter& out) { writePositionJson(position, out); }
void writeRecord(const AccountField& account, JsonWriter& out) { writeAccountJson(account, out); }

// Wraps the fields that the writeRecord overload for the record's type writes in one JSON object.
template <class Record>
void writeObject(const Record& record, JsonWriter& out) {
  out.beginObject();
  writeRecord(record, out);
  out.endObject();
}

// Going through uint32 keeps the seconds modulo 2^32; the int32 cast then turns values above
// 2^31-1 negative.
std::int32_t seconds32(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

}  // namespace

std::string positionKey(const PositionField& position) {
  return fieldText(position.Acct) + "-" + std::string(exchangeText(position.Exch)) + "-" + fieldText(position.Code);
}

// A record with nonzero SubType is filed under 0 whatever its currency; one with SubType 0 and
// Currency 1 is filed under 1.
int accountKey(const AccountField& account) {
  return account.SubType != 0 ? 0 : account.Currency;
}

TradingCache::TradingCache(std::shared_ptr<const Veko::Base::Common::Clock> clock) : m_clock(std::move(clock)) {}

void TradingCache::storeAccount(const AccountField& account) {
  // The clock is read before the lock is taken; m_accountsTime is what accountsAge measures from.
  const std::int32_t now = seconds32(m_clock->now());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts[accountKey(account)] = account;
  m_accountsTime = now;
  publish("account", account);
}

void TradingCache::storePosition(const PositionField& position) {
  // The key is built outside the lock to keep the locked section short.
  std::string key = positionKey(position);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_positions[std::move(key)] = position;
  publish("position", position);
}

void TradingCache::storeOrder(const OrderField& order) {
  std::string key = fieldText(order.OrdID);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The client order id is copied because `before` is a view into the old record, and that
    // record is overwritten later in this block.
    const std::string clordId(fieldView(order.UserOrdID));
    const auto it = m_orders.find(key);
    if (it == m_orders.end()) {
      m_orderIdsByClordId[clordId].insert(key);
      m_orders.emplace(std::move(key), order);
    } else {
      // When an update changes the client order id, the order id moves between index sets. For
      // example, order "7" first under "a" and then under "b" leaves "a" without "7", dropping "a"
      // entirely if it is now empty, and adds "7" under "b".
      const std::string_view before = fieldView(it->second.UserOrdID);
      if (before != clordId) {
        const auto indexed = m_orderIdsByClordId.find(std::string(before));
        if (indexed != m_orderIdsByClordId.end()) {
          indexed->second.erase(key);
          if (indexed->second.empty()) m_orderIdsByClordId.erase(indexed);
        }
        m_orderIdsByClordId[clordId].insert(key);
      }
      // The record is replaced only after the index has used `before`, which points into it.
      it->second = order;
    }
    publish("order", order);
  }
  // The observer runs after the lock is released, so it can read the cache without locking the
  // non-recursive mutex twice.
  if (m_orderObserver) m_orderObserver(order);
}

void TradingCache::storeTrade(const TradeField& trade) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& ofOrder = m_trades[fieldText(trade.OrdID)];
  // `added` is true only for a trade id new to its order, so m_tradeCount counts distinct trades
  // and a repeat only replaces the record.
  const auto [it, added] = ofOrder.insert_or_assign(fieldText(trade.TrdID), trade);
  if (added) ++m_tradeCount;
  publish("trade", trade);
}

void TradingCache::storeRefusedInsert(const OrderField& order) {
  std::string key = fieldText(order.UserOrdID);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Refused inserts are never replaced: a second refusal with the same client order id is appended
  // after the first, and each one is counted.
  m_refusedInserts[std::move(key)].push_back(order);
  ++m_refusedCount;
  publish("rejected_order", order);
}

void TradingCache::setEventHub(std::shared_ptr<EventHub> hub) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events = std::move(hub);
}

void TradingCache::setStatus(std::string_view status, const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The status is kept even without a hub, because the snapshot reports it.
  m_status = std::string(status);
  if (!m_events) return;
  JsonWriter data;
  data.beginObject().key("status").string(status).key("reason").string(reason).endObject();
  m_events->publish("session", data.text());
}

void TradingCache::subscribe(std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_events) return;
  // The subscription is made while m_mutex is held, and snapshotData takes no lock of its own.
  m_events->subscribe(since, subscriber, [this](std::uint64_t) { return snapshotData(); });
}

template <class Record>
void TradingCache::publish(std::string_view type, const Record& record) {
  // Without a hub no JSON is built at all.
  if (!m_events) return;
  JsonWriter data;
  writeObject(record, data);
  m_events->publish(type, data.text());
}

// Sections follow map key order: trades by order id then trade id, refused inserts by client order
// id then arrival; the status comes last.
std::string TradingCache::snapshotData() const {
  JsonWriter out;
  out.beginObject();
  out.key("orders").beginArray();
  for (const auto& [id, order] : m_orders) writeObject(order, out);
  out.endArray();
  out.key("trades").beginArray();
  for (const auto& [orderId, ofOrder] : m_trades) {
    for (const auto& [tradeId, trade] : ofOrder) writeObject(trade, out);
  }
  out.endArray();
  out.key("positions").beginArray();
  for (const auto& [key, position] : m_positions) writeObject(position, out);
  out.endArray();
  out.key("accounts").beginArray();
  for (const auto& [key, account] : m_accounts) writeObject(account, out);
  out.endArray();
  out.key("rejected_orders").beginArray();
  for (const auto& [clordId, list] : m_refusedInserts) {
    for (const OrderField& order : list) writeObject(order, out);
  }
  out.endArray();
  out.key("status").string(m_status);
  out.endObject();
  return out.take();
}

// Example: stored 2147483647, now -2147483648 as int32; as uint32 these are 2147483647 and
// 2147483648, so the age is 1. Before any account store the age is measured from 0.
std::int64_t TradingCache::accountsAge() const {
  const std::int32_t now = seconds32(m_clock->now());
  std::lock_guard<std::mutex> lock(m_mutex);
  // Both sides are the low 32 bits of the seconds; the difference is taken
  // as such, so that the age stays right across the 2038 wrap of the int.
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(now)) - static_cast<std::uint32_t>(m_accountsTime);
}

bool TradingCache::readOrders(const OrderQuery& query, const RecordVisitor<OrderField>& visit) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An order id takes precedence over a client order id.
  if (!query.orderId.empty()) {
    const auto it = m_orders.find(query.orderId);
    if (it == m_orders.end()) return false;
    visit(it->second);
    return true;
  }
  // One client order id may match both placed orders and refused inserts; found is true if either
  // gave a record.
  if (query.clordId) {
    bool found = false;
    const auto indexed = m_orderIdsByClordId.find(*query.clordId);
    if (indexed != m_orderIdsByClordId.end()) {
      // In order id order, as the whole cache is read.
      for (const std::string& orderId : indexed->second) {
        // at() relies on storeOrder adding every indexed id to m_orders, which is never cleared.
        visit(m_orders.at(orderId));
        found = true;
      }
    }
    const auto refused = m_refusedInserts.find(*query.clordId);
    if (refused != m_refusedInserts.end()) {
      for (const OrderField& order : refused->second) visit(order);
      found = found || !refused->second.empty();
    }
    return found;
  }
  // With no filter the answer is true even when the cache is empty.
  for (const auto& [id, order] : m_orders) visit(order);
  for (const auto& [clordId, list] : m_refusedInserts) {
    for (const OrderField& order : list) visit(order);
  }
  return true;
}

void TradingCache::readTrades(const TradeQuery& query, const RecordVisitor<TradeField>& visit) const {
  const auto visitMatching = [&](const std::map<std::string, TradeField>& ofOrder) {
    for (const auto& [tradeId, trade] : ofOrder) {
      if (query.exchange && trade.Exch != *query.exchange) continue;
      if (!query.symbol.empty() && fieldView(trade.Code) != query.symbol) continue;
      visit(trade);
    }
  };
  std::lock_guard<std::mutex> lock(m_mutex);
  // An order id restricts the search to that order's group; an unknown id visits nothing.
  if (!query.orderId.empty()) {
    const auto it = m_trades.find(query.orderId);
    if (it != m_trades.end()) visitMatching(it->second);
    return;
  }
  for (const auto& [orderId, ofOrder] : m_trades) visitMatching(ofOrder);
}

bool TradingCache::readPositions(const PositionQuery& query, const RecordVisitor<PositionField>& visit) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!query.exchangeWord.empty() && !query.symbol.empty()) {
    // The key joins account, exchange word and code with "-", and symbols
    // may hold "-": "US-X" with "Y" spells the key of US "X-Y". The key only
    // finds the candidate; the record must have the exchange word and the
    // code asked for, compared as two parts.
    const auto it = m_positions.find(query.account + "-" + query.exchangeWord + "-" + query.symbol);
    if (it == m_positions.end() || exchangeText(it->second.Exch) != query.exchangeWord ||
        fieldView(it->second.Code) != query.symbol) {
      return false;
    }
    visit(it->second);
    return true;
  }
  // query.account plays no part on this path; only the exchange code and the symbol filter.
  for (const auto& [key, position] : m_positions) {
    if (query.exchange && position.Exch != *query.exchange) continue;
    if (!query.symbol.empty() && fieldView(position.Code) != query.symbol) continue;
    visit(position);
  }
  return true;
}

void TradingCache::readAccounts(int currency, const RecordVisitor<AccountField>& visit) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [key, account] : m_accounts) {
    // With currency 0 no account is skipped.
    if (currency != 0 && account.Currency != currency) continue;
    visit(account);
  }
}

std::optional<OrderField> TradingCache::findOrder(const std::string& orderId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_orders.find(orderId);
  if (it == m_orders.end()) return std::nullopt;
  return it->second;
}

namespace {

// Newest first: later insert date and time first, then the larger order id.
struct NewestFirst {
  // True when a is newer than b. As a heap comparator this puts the oldest kept order on top, and
  // sort_heap then yields newest first.
  bool operator()(const OrderField* a, const OrderField* b) const {
    if (a->InsertDate != b->InsertDate) return a->InsertDate > b->InsertDate;
    if (a->InsertTime != b->InsertTime) return a->InsertTime > b->InsertTime;
    return fieldView(a->OrdID) > fieldView(b->OrdID);
  }
};

}  // namespace

bool TradingCache::readOrderPage(const std::function<bool(const OrderField&)>& keep, const std::string& after,
                                 std::size_t limit, const RecordVisitor<OrderField>& visit) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An `after` that is not in the cache leaves cursor null, which gives the first page.
  const OrderField* cursor = nullptr;
  if (!after.empty()) {
    const auto it = m_orders.find(after);
    if (it != m_orders.end()) cursor = &it->second;
  }
  // The first `limit + 1` in order after the cursor, without sorting the
  // whole cache: a page costs one pass and a small heap.
  const NewestFirst newer;
  std::vector<const OrderField*> page;
  page.reserve(limit + 1);
  for (const auto& [id, order] : m_orders) {
    // Only orders strictly older than the cursor pass, so the cursor order itself is never
    // repeated.
    if (cursor != nullptr && !newer(cursor, &order)) continue;
    if (!keep(order)) continue;
    page.push_back(&order);
    // Once more than limit + 1 orders are kept, the oldest is popped. With limit 2, the three
    // newest survive one pass.
    std::push_heap(page.begin(), page.end(), newer);
    if (page.size() > limit + 1) {
      std::pop_heap(page.begin(), page.end(), newer);
      page.pop_back();
    }
  }
  std::sort_heap(page.begin(), page.end(), newer);
  // The extra order only signals that more follow and is never visited; with limit 0, nothing is
  // visited and the result is whether any order matched.
  const bool more = page.size() > limit;
  if (more) page.pop_back();
  for (const OrderField* order : page) visit(*order);
  return more;
}

CacheCounts TradingCache::counts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Trades and refused inserts use their counters because they are nested in maps and lists.
  return CacheCounts{m_orders.size(), m_tradeCount, m_positions.size(), m_accounts.size(), m_refusedCount};
}

}  // namespace Veko::Gateway
