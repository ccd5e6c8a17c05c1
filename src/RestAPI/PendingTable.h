#pragma once
// Requests waiting for the front's answer, by request id. An entry is
// registered before its request leaves (the answer may come back before the
// send returns) and is completed exactly once: whoever takes it out of the
// table first answers it - the trading callback, the time limit, or the
// sender when the request could not be sent. The others find it gone.
//
// The time limit is a timer on the entry's own executor (the HTTP
// connection the answer goes to), touched only under the table's lock. The
// table is held by a shared pointer: a timer that fires after the table is
// gone does nothing.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Veko::Gateway {

// What every entry carries: its time limit, on the executor where the
// answer is written.
struct PendingEntry {
  explicit PendingEntry(const boost::asio::any_io_executor& executor) : timer(executor) {}
  virtual ~PendingEntry() = default;

  boost::asio::steady_timer timer;
};

// Entry derives from PendingEntry.
template <class Entry>
class PendingTable : public std::enable_shared_from_this<PendingTable<Entry>> {
 public:
  using EntryPtr = std::shared_ptr<Entry>;
  using Expired = std::function<void(const EntryPtr&)>;

  static std::shared_ptr<PendingTable> create() { return std::shared_ptr<PendingTable>(new PendingTable); }

  // Registers `entry` under `id` and starts its time limit. `onExpired` runs
  // on the entry's executor with the entry, when the limit passes before
  // anybody took it.
  void add(int id, EntryPtr entry, std::chrono::milliseconds limit, Expired onExpired) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry* const raw = entry.get();
    raw->timer.expires_after(limit);
    raw->timer.async_wait([weak = this->weak_from_this(), id, raw,
                           onExpired = std::move(onExpired)](const boost::system::error_code& ec) {
      if (ec) return;  // cancelled: taken by somebody else
      const auto table = weak.lock();
      if (!table) return;
      if (const EntryPtr taken = table->take(id, raw)) onExpired(taken);
    });
    m_entries[id] = std::move(entry);
  }

  // Takes the entry of `id` out of the table and stops its timer; null when
  // it is gone or, with `expected` set, is another one (ids wrap around).
  EntryPtr take(int id, const Entry* expected = nullptr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || (expected != nullptr && it->second.get() != expected)) return nullptr;
    EntryPtr entry = std::move(it->second);
    m_entries.erase(it);
    entry->timer.cancel();
    return entry;
  }

  // Runs `change` on the entry of `id` under the table's lock, so that the
  // entry cannot be taken meanwhile. False when there is none.
  template <class Change>
  bool update(int id, Change&& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return false;
    change(*it->second);
    return true;
  }

  // The same on the first entry, when there is one.
  template <class Change>
  bool updateAny(Change&& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty()) return false;
    change(*m_entries.begin()->second);
    return true;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
  }

 private:
  PendingTable() = default;

  mutable std::mutex m_mutex;
  std::map<int, EntryPtr> m_entries;
};

}  // namespace Veko::Gateway
