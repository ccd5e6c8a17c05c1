/*
 * Keeps one Intent per client order id and the requests waiting on it, behind one mutex. admit
 * reserves or attaches, and sent links the request id the front answers under. answered, timedOut
 * and seen move an entry on through settle, which hands back the waiters for the caller to pass to
 * tell after journalling. notSent drops a reservation, and restore loads journalled intents.
 * Settled entries stay, so repeats of their id are answered from them.
 */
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
  // Reached only for a value outside the enumerators.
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
    entry.waiters.push_back(std::move(waiter));
    m_entries.emplace(clientOrderId, std::move(entry));
    // kNew hands back an empty Intent; the first waiter is stored with the entry.
    return {Admission::kNew, Intent{}};
  }
  Entry& entry = it->second;
  // Fields are compared before the state, so other fields conflict even while the first request is
  // on its way.
  if (entry.intent.fields != fields) return {Admission::kConflict, entry.intent};
  if (entry.intent.state == IntentState::kSending) {
    entry.waiters.push_back(std::move(waiter));
    return {Admission::kWaiting, Intent{}};
  }
  // A kUnknown entry lands here too: the repeat is told unknown instead of sending again.
  return {Admission::kKnown, entry.intent};
}

void ClientOrderBook::sent(const std::string& clientOrderId, int requestId, std::int64_t journalKey) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(clientOrderId);
  if (it == m_entries.end()) return;
  it->second.intent.requestId = requestId;
  it->second.intent.journalKey = journalKey;
  // From here answers under requestId reach this entry; an id not in the table is ignored.
  m_byRequest[requestId] = clientOrderId;
}

std::optional<ClientOrderBook::Settled> ClientOrderBook::notSent(const std::string& clientOrderId,
                                                                 const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(clientOrderId);
  if (it == m_entries.end() || it->second.intent.state != IntentState::kSending) return std::nullopt;
  Settled settled{it->second.intent, std::move(it->second.waiters)};
  settled.intent.requestId = 0;
  settled.intent.errorMsg = reason;
  // Erasing frees the id: the next admit with it gets kNew, whatever its fields.
  m_entries.erase(it);
  return settled;
}

bool ClientOrderBook::owns(int requestId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_byRequest.count(requestId) != 0;
}

std::optional<ClientOrderBook::Settled> ClientOrderBook::answered(int requestId, IntentState state,
                                                                  const std::string& orderId, int errorId,
                                                                  const std::string& errorMsg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto byRequest = m_byRequest.find(requestId);
  if (byRequest == m_byRequest.end()) return std::nullopt;
  const auto it = m_entries.find(byRequest->second);
  if (it == m_entries.end()) return std::nullopt;
  Entry& entry = it->second;
  // An accepted or rejected intent keeps its outcome: a duplicate or late answer changes nothing
  // and wakes nobody.
  if (entry.intent.state != IntentState::kSending && entry.intent.state != IntentState::kUnknown) {
    return std::nullopt;
  }
  return settle(entry, state, orderId, errorId, errorMsg);
}

std::optional<ClientOrderBook::Settled> ClientOrderBook::timedOut(const std::string& clientOrderId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(clientOrderId);
  if (it == m_entries.end() || it->second.intent.state != IntentState::kSending) return std::nullopt;
  // Unknown carries no order id or error, and only an id still sending can time out.
  return settle(it->second, IntentState::kUnknown, "", 0, "");
}

std::optional<ClientOrderBook::Settled> ClientOrderBook::seen(const OrderField& order) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Matched by the order's client id, not a request id, which is how restored intents get settled.
  const auto it = m_entries.find(std::string(fieldView(order.UserOrdID)));
  if (it == m_entries.end()) return std::nullopt;
  Entry& entry = it->second;
  if (entry.intent.state != IntentState::kSending && entry.intent.state != IntentState::kUnknown) {
    return std::nullopt;
  }
  return settle(entry, IntentState::kAccepted, fieldText(order.OrdID), 0, "");
}

void ClientOrderBook::restore(Intent intent) {
  // No m_byRequest entry is made, so answered() never reaches a restored intent; an entry under
  // the same id is replaced.
  if (intent.state == IntentState::kSending) intent.state = IntentState::kUnknown;
  std::lock_guard<std::mutex> lock(m_mutex);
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

ClientOrderBook::Settled ClientOrderBook::settle(Entry& entry, IntentState state, const std::string& orderId,
                                                 int errorId, const std::string& errorMsg) {
  entry.intent.state = state;
  entry.intent.orderId = orderId;
  entry.intent.errorId = errorId;
  entry.intent.errorMsg = errorMsg;
  // Errors are overwritten too, so an accepted intent carries errorId 0 and an empty message.
  if (!orderId.empty()) m_byOrder[orderId] = entry.intent.clientOrderId;
  Settled settled{entry.intent, {}};
  // Swapping leaves the entry with no waiters, so each waiter is handed back once.
  settled.waiters.swap(entry.waiters);
  return settled;
}

void ClientOrderBook::tell(const Settled& settled) {
  for (std::size_t i = 0; i < settled.waiters.size(); ++i) {
    // Index 0 is the request that admitted the id; later ones were repeats. Empty functions are
    // skipped.
    if (settled.waiters[i]) settled.waiters[i](settled.intent, i > 0);
  }
}

}  // namespace Veko::Gateway
