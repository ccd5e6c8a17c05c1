/*
 * Turns each `TradeSpi` callback into one line of text, stored under a mutex. Every store wakes a
 * condition variable, so a test thread can block until a given line appears or enough lines exist.
 * Replies are written as the request id plus L or M for the last flag, " null" for a missing
 * record, and " noinfo" or " info=ID:text" for the error item. `events()` returns a copy, so
 * comparisons happen without holding the lock. The order-push callback records first and then runs
 * the optional `onOrderPush` hook outside the lock.
 */
#pragma once
// A TradeSpi that writes every callback it receives as one line of text, so
// tests can compare whole sequences of events.

#include "TradeApi/TradeSpi.h"
#include "TradeApi/protocol/FieldText.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class RecordingSpi : public Veko::TradeSpi {
 public:
  // Returns a copy taken under the lock, so the caller's vector does not change while callbacks
  // keep arriving.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

  // Waits until an event equal to `event` has been recorded.
  bool waitFor(const std::string& event, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The predicate scans every line recorded so far, so a line stored before the call also
    // counts. The result is false only when the limit passes without a match.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      for (const auto& e : m_events) {
        if (e == event) return true;
      }
      return false;
    });
  }
  // Counts all lines since construction, not just new ones. For example, `waitForCount(3)` after
  // "connected" and two replies returns at once.
  bool waitForCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_events.size() >= count; });
  }

  // Called from onPushOrder, on the callback thread (tests use it to send
  // requests from inside a callback).
  std::function<void()> onOrderPush;

  void onConnected() override { record("connected"); }
  // The reason is written as a signed number, as in "disconnected -2" and "disconnected -4".
  void onDisconnected(int reason) override { record("disconnected " + std::to_string(reason)); }
  void onRspError(int rid, bool last, const Veko::RspInfoField* info) override {
    record("error " + head(rid, last) + info_(info));
  }
  void onRspUserLogin(int rid, bool last, const Veko::RspUserLoginField* r, const Veko::RspInfoField* info) override {
    record("login " + head(rid, last) + (r ? " user=" + Veko::fieldText(r->User) : " null") + info_(info));
  }
  void onRspOrderInsert(int rid, bool last, const Veko::OrderInsertField* r, const Veko::RspInfoField* info) override {
    record("insert " + head(rid, last) + (r ? " code=" + Veko::fieldText(r->Code) : " null") + info_(info));
  }
  void onRspQryAccount(int rid, bool last, const Veko::AccountField* r, const Veko::RspInfoField* info) override {
    record("account " + head(rid, last) + (r ? " acct=" + Veko::fieldText(r->Acct) : " null") + info_(info));
  }
  void onRspMsg100003(int rid, bool last, const void* r, const Veko::RspInfoField* info) override {
    record("msg100003 " + head(rid, last) + (r ? " record" : " null") + info_(info));
  }
  void onRspQryIPOInstrumentQty(int rid, bool last, const Veko::IPOInstrumentQtyField* r,
                                const Veko::RspInfoField* info) override {
    record("ipo " + head(rid, last) + (r ? " code=" + Veko::fieldText(r->Code) : " null") + info_(info));
  }
  void onPushOrder(const Veko::OrderField* r) override {
    record(std::string("push order") + (r ? " " + Veko::fieldText(r->OrdID) : " null"));
    // The hook runs after `record` has released the mutex, so a hook that calls back into the API,
    // and through it other callbacks, does not block on this object's lock.
    if (onOrderPush) onOrderPush();
  }
  void onPushPosition(const Veko::PositionField* r) override {
    record("push position " + Veko::fieldText(r->Code));
  }
  void onPushMsg210000(const void* r) override { record(std::string("push 210000") + (r ? " record" : " null")); }
  void onRspCondOrderInsert(int rid, const Veko::RspInfoField* info, const Veko::RespCondOrderInsert* r) override {
    // Unlike the `head`-based replies, this line has no last flag, and the info text comes before
    // the record.
    record("cond insert " + std::to_string(rid) + info_(info) + (r ? " ord=" + Veko::fieldText(r->OrdID) : " null"));
  }
  void onRspQueryCondOrderDetail(int rid, const Veko::RspInfoField* info,
                                 const std::vector<const Veko::ConditionOrderDetail*>& list) override {
    // The count is written before the ids, so an error reply with an empty list reads as
    // "info=9:denied n=0".
    std::string text = "cond detail " + std::to_string(rid) + info_(info) + " n=" + std::to_string(list.size());
    for (const auto* d : list) text += " " + Veko::fieldText(d->OrdID);
    record(text);
  }
  void onRspModifyPassword(int rid, bool last, const Veko::RespModifyPassword* r,
                           const Veko::RspInfoField* info) override {
    record("password " + head(rid, last) + (r ? " record" : " null") + info_(info));
  }
  void onPushStockLoanPosition(const Veko::StockLoanPosition* r) override {
    record("push loan position " + Veko::fieldText(r->Code));
  }

 private:
  // Formats the request id and last flag, for example 7 with last set gives "7 L".
  static std::string head(int rid, bool last) { return std::to_string(rid) + (last ? " L" : " M"); }
  // Starts with a space so it can be appended directly after the record part.
  static std::string info_(const Veko::RspInfoField* info) {
    if (info == nullptr) return " noinfo";
    return " info=" + std::to_string(info->ErrorID) + ":" + Veko::fieldText(info->ErrorMsg);
  }
  // Notifies while still holding the lock. Every waiter re-checks its own predicate against the
  // full list.
  void record(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
};

}  // namespace testing_support
