/*
 * Serves the four query endpoints. Each one checks the request body, turns its members into a
 * query, and has the cache visit the matching records. elementWriter writes each record as a list
 * element, and the finished list is the answer. Accounts differ: when the refresh says the cache
 * is stale, the call is parked with the refresh, which later answers it through answerAccounts.
 */
#include "RestAPI/QueryEndpoints.h"

#include "RestAPI/JsonListWriter.h"
#include "RestAPI/OrderRequests.h"
#include "RestAPI/RecordJson.h"
#include "RestAPI/Vocabulary.h"

#include <utility>

namespace Veko::Gateway {

namespace {

// The widths of the text fields the trade filters compare with.
constexpr std::size_t kMaxSymbolBytes = sizeof(TradeField::Code) - 1;
// A fixed field keeps one byte for its NUL, so a char[N] field holds at most N-1 bytes. Filter
// text longer than that could never match and is refused below.
constexpr std::size_t kMaxOrderIdBytes = sizeof(TradeField::OrdID) - 1;

// A visitor that writes each record as the next element of `list`.
template <class Record>
RecordVisitor<Record> elementWriter(JsonListWriter& list, void (*write)(const Record&, JsonListWriter&)) {
  // The list is captured by reference, so the visitor must not outlive it. Each record opens a
  // fresh element before its members are written.
  return [&list, write](const Record& record) {
    list.beginElement();
    write(record, list);
  };
}

void answerList(EndpointCall& call, JsonListWriter&& list) {
  call.answer(list.finish(), RequestResult::kOk);
}

}  // namespace

QueryEndpoints::QueryEndpoints(const TradingSession& session, const TradingCache& cache,
                               AccountRefresh& accountRefresh)
    : m_session(session), m_cache(cache), m_accountRefresh(accountRefresh) {}

void QueryEndpoints::orders(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kClose, m_session.isReady(), request)) return;

  OrderQuery query;
  query.orderId = request.getString("order_id");
  const std::string clordId = request.getString("clord_id");
  // An insert keeps only what fits its field; its order is found by that.
  if (!clordId.empty()) query.clordId = std::string(keptRequestText(clordId, sizeof(OrderField::UserOrdID)));

  JsonListWriter orders("orders");
  // Only an unfiltered read announces a size: the cached orders plus the refused inserts, as the
  // number of elements to expect.
  if (query.orderId.empty() && !query.clordId) {
    const CacheCounts counts = m_cache.counts();
    orders.expectElements(counts.orders + counts.refusedInserts);
  }
  // False from the cache is answered as an unknown order, and the list written so far is dropped.
  if (!m_cache.readOrders(query, elementWriter(orders, &writeOrderJson<JsonListWriter>))) {
    call.answerError(kUnknownOrderQueried);
    return;
  }
  answerList(call, std::move(orders));
}

void QueryEndpoints::trades(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kClose, m_session.isReady(), request)) return;

  TradeQuery query;
  const std::string exchangeWord = request.getString("exchange");
  // Only a given exchange word is checked; a word that has no code is refused rather than matching
  // nothing.
  if (!exchangeWord.empty()) {
    int code = 0;
    if (!exchangeFromText(exchangeWord, code)) {
      call.answerError(kInvalidExchange);
      return;
    }
    query.exchange = code;
  }
  query.symbol = request.getString("symbol");
  if (query.symbol.size() > kMaxSymbolBytes) {
    call.answerError(kInvalidSymbol);
    return;
  }
  query.orderId = request.getString("order_id");
  if (query.orderId.size() > kMaxOrderIdBytes) {
    call.answerError(kInvalidOrderId);
    return;
  }

  JsonListWriter trades("trades");
  // Unlike orders and positions, the result of this read is not checked. A trade query that passed
  // the checks above is answered with the list as written.
  m_cache.readTrades(query, elementWriter(trades, &writeTradeJson<JsonListWriter>));
  answerList(call, std::move(trades));
}

void QueryEndpoints::positions(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kClose, m_session.isReady(), request)) return;

  PositionQuery query;
  // The account always comes from the session; the request has no say in it.
  query.account = m_session.accountId();
  query.exchangeWord = request.getString("exchange");
  query.symbol = request.getString("symbol");
  // With a symbol the word is not checked: a word outside the table simply
  // finds nothing, while "Unknown" finds the positions filed under it.
  if (query.symbol.empty() && !query.exchangeWord.empty()) {
    int code = 0;
    if (!exchangeFromText(query.exchangeWord, code)) {
      call.answerError(kInvalidExchange);
      return;
    }
    query.exchange = code;
  }

  JsonListWriter positions("positions");
  if (!m_cache.readPositions(query, elementWriter(positions, &writePositionJson<JsonListWriter>))) {
    call.answerError(kNoPosition);
    return;
  }
  answerList(call, std::move(positions));
}

void QueryEndpoints::accounts(EndpointCall call, const std::string& body) {
  JsonDoc request;
  if (!openRequest(call, body, BadJsonAnswer::kClose, m_session.isReady(), request)) return;

  const std::string currencyWord = request.getString("currency");
  int currency = 0;
  // An absent currency leaves 0 in `currency`, and that 0 goes to the cache as the filter.
  if (!currencyWord.empty() && !currencyFromText(currencyWord, currency)) {
    call.answerError(kInvalidCurrency);
    return;
  }
  AccountWaiter waiter{std::move(call), currency};
  // A stale cache parks the waiter, and the call moves with it, so nothing more may be done with
  // the call here. The refresh answers it later.
  if (m_accountRefresh.stale()) {
    m_accountRefresh.request(std::move(waiter));
    return;
  }
  answerAccounts(waiter);
}

void QueryEndpoints::answerAccounts(AccountWaiter& waiter) const {
  JsonListWriter accounts("accounts");
  m_cache.readAccounts(waiter.currency, elementWriter(accounts, &writeAccountJson<JsonListWriter>));
  answerList(waiter.call, std::move(accounts));
}

}  // namespace Veko::Gateway
