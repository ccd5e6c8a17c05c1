#pragma once
// A real trading client (the SDK's) connected to a simulated front, with a
// TradeSpi that keeps a copy of everything it receives. Tests wait for what
// they expect with a generous bound; nothing asserts on time.

#include "TradeApi/TradeApiFactory.h"
#include "TradeApi/TradeSpi.h"
#include "TradeApi/protocol/Enums.h"
#include "TradeApi/protocol/FieldText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace frontsim_test {

// Default upper bound for waitFor; a wait returns as soon as its predicate holds, so passing tests
// never sit out the full ten seconds.
inline constexpr std::chrono::seconds kWait(10);

// One reply message as the client saw it.
template <class Record>
struct Answer {
  int requestId = 0;
  bool last = false;
  // Left empty when the callback received a null record pointer.
  std::optional<Record> record;
  std::optional<Veko::RspInfoField> info;

  // A reply without an RspInfo reads as error 0, the same as a reply whose ErrorID is 0.
  int errorId() const { return info ? info->ErrorID : 0; }
  std::string errorMsg() const { return info ? Veko::fieldText(info->ErrorMsg) : std::string(); }
};

// Everything received, in arrival order.
struct Received {
  int connects = 0;
  // The reason code of each disconnect, in order.
  std::vector<int> disconnects;
  std::vector<Answer<Veko::RspUserLoginField>> logins;
  std::vector<Answer<Veko::AccountField>> accounts;
  std::vector<Answer<Veko::PositionField>> positions;
  std::vector<Answer<Veko::OrderField>> orders;
  std::vector<Answer<Veko::TradeField>> trades;
  std::vector<Answer<Veko::OrderInsertField>> inserts;
  std::vector<Answer<Veko::OrderUpdateField>> updates;
  std::vector<Answer<Veko::OrderCancelField>> cancels;
  // onRspError carries no record, so char only fills the template slot and record is always empty
  // here.
  std::vector<Answer<char>> errors;
  std::vector<Veko::OrderField> pushedOrders;
  std::vector<Veko::TradeField> pushedTrades;
  std::vector<Veko::PositionField> pushedPositions;
  // Every push as "order <OrdID> <status>", "trade <OrdID>" or "position <Code> <Vol>".
  std::vector<std::string> pushLog;
};

// The answers of one request id.
template <class Record>
std::vector<Answer<Record>> answersTo(const std::vector<Answer<Record>>& all, int requestId) {
  std::vector<Answer<Record>> selected;
  for (const auto& a : all) {
    // Keeps arrival order; the result is empty when nothing carries this id.
    if (a.requestId == requestId) selected.push_back(a);
  }
  return selected;
}

// True once any answer to this id has its last flag set, which tests use as "the request is
// finished".
template <class Record>
bool hasLastAnswer(const std::vector<Answer<Record>>& all, int requestId) {
  for (const auto& a : all) {
    if (a.requestId == requestId && a.last) return true;
  }
  return false;
}

class ClientProbe : public Veko::TradeSpi {
 public:
  // Returns a copy taken under the lock, so the caller can inspect it while callbacks keep
  // arriving.
  Received received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
  }

  // The predicate runs with m_mutex held, first at once and then after each recorded change, and
  // the result is false if the bound runs out. Calling received() inside the predicate would try
  // to lock the same non-recursive mutex again.
  bool waitFor(const std::function<bool(const Received&)>& done,
               std::chrono::milliseconds bound = kWait) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate form of wait_for re-checks after spurious wakeups, so a wakeup on its own
    // never counts as success.
    return m_changed.wait_for(lock, bound, [&] { return done(m_received); });
  }

  void onConnected() override {
    record([](Received& r) { r.connects += 1; });
  }
  void onDisconnected(int reason) override {
    record([&](Received& r) { r.disconnects.push_back(reason); });
  }
  void onRspError(int rid, bool last, const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.errors.push_back(answer<char>(rid, last, nullptr, info)); });
  }
  void onRspUserLogin(int rid, bool last, const Veko::RspUserLoginField* rec,
                      const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.logins.push_back(answer(rid, last, rec, info)); });
  }
  void onRspQryAccount(int rid, bool last, const Veko::AccountField* rec,
                       const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.accounts.push_back(answer(rid, last, rec, info)); });
  }
  void onRspQryPosition(int rid, bool last, const Veko::PositionField* rec,
                        const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.positions.push_back(answer(rid, last, rec, info)); });
  }
  void onRspQryOrder(int rid, bool last, const Veko::OrderField* rec,
                     const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.orders.push_back(answer(rid, last, rec, info)); });
  }
  void onRspQryTrade(int rid, bool last, const Veko::TradeField* rec,
                     const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.trades.push_back(answer(rid, last, rec, info)); });
  }
  void onRspOrderInsert(int rid, bool last, const Veko::OrderInsertField* rec,
                        const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.inserts.push_back(answer(rid, last, rec, info)); });
  }
  void onRspOrderUpdate(int rid, bool last, const Veko::OrderUpdateField* rec,
                        const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.updates.push_back(answer(rid, last, rec, info)); });
  }
  void onRspOrderCancel(int rid, bool last, const Veko::OrderCancelField* rec,
                        const Veko::RspInfoField* info) override {
    record([&](Received& r) { r.cancels.push_back(answer(rid, last, rec, info)); });
  }
  void onPushOrder(const Veko::OrderField* rec) override {
    // A null push is ignored completely: nothing is added to the push vectors or to pushLog.
    if (rec == nullptr) return;
    record([&](Received& r) {
      r.pushedOrders.push_back(*rec);
      r.pushLog.push_back("order " + Veko::fieldText(rec->OrdID) + " " + Veko::orderStatusText(rec->Status));
    });
  }
  void onPushTrade(const Veko::TradeField* rec) override {
    if (rec == nullptr) return;
    record([&](Received& r) {
      r.pushedTrades.push_back(*rec);
      r.pushLog.push_back("trade " + Veko::fieldText(rec->OrdID));
    });
  }
  void onPushPosition(const Veko::PositionField* rec) override {
    if (rec == nullptr) return;
    record([&](Received& r) {
      r.pushedPositions.push_back(*rec);
      char vol[32];
      // %g drops trailing zeros, so a volume of 1000.0 logs as "position 00700 1000" and 1500.5 as
      // "1500.5".
      std::snprintf(vol, sizeof vol, "%g", rec->Vol);
      r.pushLog.push_back("position " + Veko::fieldText(rec->Code) + " " + vol);
    });
  }

 private:
  template <class Record>
  static Answer<Record> answer(int rid, bool last, const Record* rec, const Veko::RspInfoField* info) {
    Answer<Record> a;
    a.requestId = rid;
    a.last = last;
    if (rec != nullptr) a.record = *rec;
    if (info != nullptr) a.info = *info;
    return a;
  }

  template <class Change>
  void record(Change change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The change and the notify both happen under the lock, so a waiter cannot check between the
    // two and miss the change.
    change(m_received);
    m_changed.notify_all();
  }

  // Mutable so the const received() and waitFor() can lock and wait.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  Received m_received;
};

// The client of a test: started against the port, released at the end.
class Client {
 public:
  Client(ClientProbe& probe, int port) : m_api(Veko::createTradeApi(std::chrono::milliseconds(100))) {
    Veko::TradeApiParam param;
    param.spi = &probe;
    // EXPECT rather than ASSERT: a failing step is recorded, and construction still goes on to the
    // next one.
    EXPECT_EQ(m_api->init(param), Veko::ApiResult::kOk);
    EXPECT_EQ(m_api->registerFront("127.0.0.1", port), Veko::ApiResult::kOk);
    EXPECT_EQ(m_api->start(), Veko::ApiResult::kOk);
  }
  // The API is released here, not deleted; m_api is not touched after this.
  ~Client() { m_api->release(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Veko::TradeApi& api() { return *m_api; }

 private:
  Veko::TradeApi* m_api;
};

}  // namespace frontsim_test
