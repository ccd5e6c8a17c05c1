// "/query/order", "/query/trade", "/query/position" and "/query/account":
// answered from the caches, each answer one consistent snapshot taken under
// m_DataMutex.

#include "RestAPI/ApiErrors.h"
#include "RestAPI/OrderRequests.h"
#include "RestAPI/RecordJson.h"
#include "RestAPI/RestService.h"
#include "RestAPI/Vocabulary.h"
#include "TradeApi/protocol/FieldText.h"

#include <utility>

namespace Veko::Gateway {

namespace {

// The widths of the text fields the trade filters compare with.
constexpr std::size_t kMaxSymbolBytes = 31;
constexpr std::size_t kMaxOrderIdBytes = 20;

template <class Record>
void pushRecord(JsonListWriter& list, const Record& record,
                void (*write)(const Record&, JsonListWriter&)) {
  list.beginElement();
  write(record, list);
}

void answerList(const std::shared_ptr<HttpExchange>& exchange, JsonListWriter&& list, bool keepAlive) {
  exchange->reply(list.finish(), keepAlive);
}

}  // namespace

void RestService::queryOrder(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Close, request, answer)) return;

  const std::string clordText = request.getString("clord_id");
  // An insert keeps only what fits its field; its order is found by that.
  const std::string clordId(keptRequestText(clordText, sizeof(OrderField::UserOrdID)));
  const std::string orderId = request.getString("order_id");
  JsonListWriter orders("orders");
  bool found = true;
  {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    if (!orderId.empty()) {
      const auto it = m_Orders.find(orderId);
      found = it != m_Orders.end();
      if (found) pushRecord(orders, it->second, writeOrderJson);
    } else if (!clordText.empty()) {
      found = false;
      for (const auto& [id, order] : m_Orders) {
        if (fieldView(order.UserOrdID) != clordId) continue;
        pushRecord(orders, order, writeOrderJson);
        found = true;
      }
      const auto rejected = m_RejectedOrders.find(clordId);
      if (rejected != m_RejectedOrders.end()) {
        for (const OrderField& order : rejected->second) pushRecord(orders, order, writeOrderJson);
        found = found || !rejected->second.empty();
      }
    } else {
      orders.expectElements(m_Orders.size() + m_RejectedOrders.size());
      for (const auto& [id, order] : m_Orders) pushRecord(orders, order, writeOrderJson);
      for (const auto& [clord, list] : m_RejectedOrders) {
        for (const OrderField& order : list) pushRecord(orders, order, writeOrderJson);
      }
    }
  }
  if (!found) {
    writeError(exchange, kUnknownOrderQueried, keepAlive);
    return;
  }
  answerList(exchange, std::move(orders), keepAlive);
}

void RestService::queryTrade(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Close, request, answer)) return;

  const std::string exchangeText = request.getString("exchange");
  int exchangeCode = 0;
  if (!exchangeText.empty() && !exchangeFromText(exchangeText, exchangeCode)) {
    writeError(exchange, kInvalidExchange, keepAlive);
    return;
  }
  const std::string symbol = request.getString("symbol");
  if (symbol.size() > kMaxSymbolBytes) {
    writeError(exchange, kInvalidSymbol, keepAlive);
    return;
  }
  const std::string orderId = request.getString("order_id");
  if (orderId.size() > kMaxOrderIdBytes) {
    writeError(exchange, kInvalidOrderId, keepAlive);
    return;
  }

  JsonListWriter trades("trades");
  const auto pushMatching = [&](const std::map<std::string, TradeField>& ofOrder) {
    for (const auto& [tradeId, trade] : ofOrder) {
      if (!exchangeText.empty() && trade.Exch != exchangeCode) continue;
      if (!symbol.empty() && fieldView(trade.Code) != symbol) continue;
      pushRecord(trades, trade, writeTradeJson);
    }
  };
  {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    if (!orderId.empty()) {
      const auto it = m_Trades.find(orderId);
      if (it != m_Trades.end()) pushMatching(it->second);
    } else {
      for (const auto& [id, ofOrder] : m_Trades) pushMatching(ofOrder);
    }
  }
  answerList(exchange, std::move(trades), keepAlive);
}

void RestService::queryPosition(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Close, request, answer)) return;

  const std::string exchangeWord = request.getString("exchange");
  const std::string symbol = request.getString("symbol");
  int exchangeCode = 0;
  if (symbol.empty() && !exchangeWord.empty() && !exchangeFromText(exchangeWord, exchangeCode)) {
    writeError(exchange, kInvalidExchange, keepAlive);
    return;
  }

  JsonListWriter positions("positions");
  bool found = true;
  {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    if (!exchangeWord.empty() && !symbol.empty()) {
      // The cache key joins account, exchange word and code with "-", and
      // symbols may hold "-": "US-X" with "Y" spells the key of US "X-Y".
      // The key only finds the candidate; the record itself must have the
      // exchange word and the code asked for, compared as two parts.
      const auto it = m_Positions.find(m_AccountID + "-" + exchangeWord + "-" + symbol);
      found = it != m_Positions.end() && Veko::Gateway::exchangeText(it->second.Exch) == exchangeWord &&
              fieldView(it->second.Code) == symbol;
      if (found) pushRecord(positions, it->second, writePositionJson);
    } else {
      for (const auto& [key, position] : m_Positions) {
        if (!exchangeWord.empty() && position.Exch != exchangeCode) continue;
        if (!symbol.empty() && fieldView(position.Code) != symbol) continue;
        pushRecord(positions, position, writePositionJson);
      }
    }
  }
  if (!found) {
    writeError(exchange, kNoPosition, keepAlive);
    return;
  }
  answerList(exchange, std::move(positions), keepAlive);
}

void RestService::queryAccount(const ExchangePtr& exchange, const std::string& body, bool keepAlive) {
  JsonDoc request;
  JsonDoc answer;
  if (!beginRequest(exchange, body, keepAlive, BadJsonAnswer::Close, request, answer)) return;

  const std::string currencyText = request.getString("currency");
  int currency = 0;
  if (!currencyText.empty() && !currencyFromText(currencyText, currency)) {
    writeError(exchange, kInvalidCurrency, keepAlive);
    return;
  }
  if (accountsStale()) {
    refreshAccounts({exchange, keepAlive, currency});
    return;
  }
  answerAccounts(exchange, keepAlive, currency);
}

void RestService::answerAccounts(const ExchangePtr& exchange, bool keepAlive, int currency) {
  JsonListWriter accounts("accounts");
  {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    for (const auto& [key, account] : m_Accounts) {
      if (currency != 0 && account.Currency != currency) continue;
      pushRecord(accounts, account, writeAccountJson);
    }
  }
  answerList(exchange, std::move(accounts), keepAlive);
}

}  // namespace Veko::Gateway
