#include "RestAPI/ClientOrderBook.h"

#include "TradeApi/protocol/FieldText.h"

namespace Veko::Gateway {

const char* intentStateText(IntentState state) {
  switch (state) {
    case IntentState::kSending: return "sending";
    case IntentState::kAccepted: return "accepted";
    case IntentState::kRejected: return "rejected";
    case IntentState::kUnknown: return "unknown";
  }
  return "unknown";
}

ClientOrderBook::Admitted ClientOrderBook::admit(const std::string& clientOrderId, const std::string& fields,
                                                 Waiter waiter) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(clientOrderId);
  if (it == m_entries.end()) {
    Entry entry;
    entry.intent.clientOrderId = clientOrderId;
    entry.intent.fields = fields;
    m_entries.emplace(clientOrderId, std::move(entry));
    return {Admission::kNew, Intent{}};
  }
  Entry& entry = it->second;
  if (entry.intent.fields != fields) return {Admission::kConflict, entry.intent};
  if (entry.intent.state == IntentState::kSending) {
    entry.waiters.push_back(std::move(waiter));
    return {Admission::kWaiting, Intent{}};
  }
  return {Admission::kKnown, entry.intent};
}

void ClientOrderBook::sent(const std::string& clientOrderId, int requestId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(clientOrderId);
  if (it == m_entries.end()) return;
  it->second.intent.requestId = requestId;
  m_byRequest[requestId] = clientOrderId;
}

void ClientOrderBook::notSent(const std::string& clientOrderId) {
  std::vector<Waiter> waiters;
  Intent intent;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(clientOrderId);
    if (it == m_entries.end() || it->second.intent.state != IntentState::kSending) return;
    intent = it->second.intent;
    intent.requestId = 0;
    waiters = std::move(it->second.waiters);
    m_entries.erase(it);
  }
  tell(waiters, intent);
}

std::optional<Intent> ClientOrderBook::answered(int requestId, IntentState state, const std::string& orderId,
                                                int errorId, const std::string& errorMsg) {
  std::vector<Waiter> waiters;
  Intent intent;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto byRequest = m_byRequest.find(requestId);
    if (byRequest == m_byRequest.end()) return std::nullopt;
    const auto it = m_entries.find(byRequest->second);
    if (it == m_entries.end()) return std::nullopt;
    Entry& entry = it->second;
    if (entry.intent.state != IntentState::kSending && entry.intent.state != IntentState::kUnknown) {
      return std::nullopt;
    }
    waiters = settle(entry, state, orderId, errorId, errorMsg);
    intent = entry.intent;
  }
  tell(waiters, intent);
  return intent;
}

std::optional<Intent> ClientOrderBook::timedOut(const std::string& clientOrderId) {
  std::vector<Waiter> waiters;
  Intent intent;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(clientOrderId);
    if (it == m_entries.end() || it->second.intent.state != IntentState::kSending) return std::nullopt;
    waiters = settle(it->second, IntentState::kUnknown, "", 0, "");
    intent = it->second.intent;
  }
  tell(waiters, intent);
  return intent;
}

std::optional<Intent> ClientOrderBook::seen(const OrderField& order) {
  std::vector<Waiter> waiters;
  Intent intent;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(std::string(fieldView(order.UserOrdID)));
    if (it == m_entries.end()) return std::nullopt;
    Entry& entry = it->second;
    if (entry.intent.state != IntentState::kSending && entry.intent.state != IntentState::kUnknown) {
      return std::nullopt;
    }
    waiters = settle(entry, IntentState::kAccepted, fieldText(order.OrdID), 0, "");
    intent = entry.intent;
  }
  tell(waiters, intent);
  return intent;
}

void ClientOrderBook::restore(Intent intent) {
  if (intent.state == IntentState::kSending) intent.state = IntentState::kUnknown;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (intent.requestId != 0) m_byRequest[intent.requestId] = intent.clientOrderId;
  if (!intent.orderId.empty()) m_byOrder[intent.orderId] = intent.clientOrderId;
  const std::string key = intent.clientOrderId;
  m_entries[key] = Entry{std::move(intent), {}};
}

std::optional<Intent> ClientOrderBook::find(const std::string& clientOrderId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(clientOrderId);
  if (it == m_entries.end()) return std::nullopt;
  return it->second.intent;
}

std::optional<Intent> ClientOrderBook::findByOrderId(const std::string& orderId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto byOrder = m_byOrder.find(orderId);
  if (byOrder == m_byOrder.end()) return std::nullopt;
  const auto it = m_entries.find(byOrder->second);
  if (it == m_entries.end()) return std::nullopt;
  return it->second.intent;
}

std::size_t ClientOrderBook::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}

std::vector<ClientOrderBook::Waiter> ClientOrderBook::settle(Entry& entry, IntentState state,
                                                             const std::string& orderId, int errorId,
                                                             const std::string& errorMsg) {
  entry.intent.state = state;
  entry.intent.orderId = orderId;
  entry.intent.errorId = errorId;
  entry.intent.errorMsg = errorMsg;
  if (!orderId.empty()) m_byOrder[orderId] = entry.intent.clientOrderId;
  std::vector<Waiter> taken;
  taken.swap(entry.waiters);
  return taken;
}

void ClientOrderBook::tell(const std::vector<Waiter>& waiters, const Intent& intent) {
  for (const Waiter& waiter : waiters) waiter(intent);
}

}  // namespace Veko::Gateway
