#pragma once
// A trading client that talks to nobody: it records every request the
// gateway hands it and answers with the result the test chose. The test
// plays the front by calling the callbacks of the TradeSpi the gateway gave
// to init() itself, from its own thread.
//
// release() does not destroy the object (the test owns it and must keep it
// alive until the gateway is gone); like the real client it delivers
// onDisconnected(-4) last.

#include "TradeApi/TradeApi.h"
#include "TradeApi/TradeSpi.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veko::Test {

class FakeTradeApi : public Veko::TradeApi {
 public:
  // One request as the gateway handed it over.
  struct Request {
    std::string operation;  // "reqOrderInsert", ...
    int requestId = 0;
    std::vector<char> record;  // the record's bytes

    template <class Record>
    Record as() const {
      Record copy;
      std::memcpy(&copy, record.data(), std::min(sizeof(copy), record.size()));
      return copy;
    }
  };

  // What the next requests return (kOk: handed to the connection).
  void setResult(int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
  }

  Veko::TradeSpi* spi() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spi;
  }
  bool started() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
  }
  bool released() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
  }
  std::string front() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_host + ":" + std::to_string(m_port);
  }

  // The `index`-th request of `operation` (0 first), waiting for it a
  // generous while; a request with operation "" when it never came.
  Request waitFor(const std::string& operation, std::size_t index = 0,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    Request found;
    m_changed.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const Request& request : m_requests) {
        if (request.operation != operation) continue;
        if (seen++ == index) {
          found = request;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::size_t count(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Request& request : m_requests) n += request.operation == operation;
    return n;
  }

  int init(const Veko::TradeApiParam& param) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (param.spi == nullptr) return Veko::kBadArgument;
    m_spi = param.spi;
    return Veko::kOk;
  }
  int registerFront(const char* host, int port) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_host = host;
    m_port = port;
    return port < 1024 ? Veko::kBadArgument : Veko::kOk;
  }
  int start() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = true;
    return Veko::kOk;
  }
  void release() override {
    Veko::TradeSpi* spi = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_released) return;
      m_released = true;
      spi = m_spi;
    }
    if (spi != nullptr) spi->onDisconnected(-4);
  }

#define FAKE_REQUEST(Operation, Record) \
  int Operation(int requestId, Record* field) override { return record(#Operation, requestId, field); }
  FAKE_REQUEST(reqUserLogin, const ReqUserLoginField)
  FAKE_REQUEST(reqMsg100002, const Msg100002Request)
  FAKE_REQUEST(reqMsg100102, const Msg100102Request)
  FAKE_REQUEST(reqMsg101106, const Msg101106Request)
  FAKE_REQUEST(reqMsg100112, const Msg100112Request)
  FAKE_REQUEST(reqMsg100066, const Msg100066Request)
  FAKE_REQUEST(reqMsg100110, const Msg100110Request)
  FAKE_REQUEST(reqQryAccount, const QryAccountField)
  FAKE_REQUEST(reqMsg100164, const Msg100164Request)
  FAKE_REQUEST(reqMsg100178, const Msg100178Request)
  FAKE_REQUEST(reqMsg200013, const Msg200013Request)
  FAKE_REQUEST(reqQryPosition, const QryPositionField)
  FAKE_REQUEST(reqOrderInsert, OrderInsertField)
  FAKE_REQUEST(reqOrderCancel, const OrderCancelField)
  FAKE_REQUEST(reqOrderUpdate, const OrderUpdateField)
  FAKE_REQUEST(reqQryOrder, const QryOrderField)
  FAKE_REQUEST(reqQryTrade, const QryTradeField)
  FAKE_REQUEST(reqMsg200000, const Msg200000Request)
  FAKE_REQUEST(reqQryIPOInstrumentQty, QryIPOInstrumentQtyField)
  FAKE_REQUEST(reqMsg200006, const Msg200006Request)
  FAKE_REQUEST(reqMsg200008, const Msg200008Request)
  FAKE_REQUEST(reqMsg200085, const Msg200085Request)
  FAKE_REQUEST(reqMsg200004, const Msg200004Request)
  FAKE_REQUEST(reqCondOrderInsert, const ReqCondOrderInsert)
  FAKE_REQUEST(reqCondOrderCancel, const RespCondOrderInsert)
  FAKE_REQUEST(reqCondOrderUpdate, const ReqCondOrderInsert)
  FAKE_REQUEST(reqQueryCondOrderDetail, const ReqQueryCondOrderDetail)
  FAKE_REQUEST(reqModifyPassword, const ReqModifyPassword)
  FAKE_REQUEST(reqStockLoanOrderInsert, const ReqStockLoanOrderInsert)
  FAKE_REQUEST(reqStockLoanOrderCancel, const ReqStockLoanOrderCancel)
  FAKE_REQUEST(reqQueryStockLoanOrder, const ReqQueryStockLoanOrder)
  FAKE_REQUEST(reqQueryStockLoanTrade, const ReqQueryStockLoanTrade)
  FAKE_REQUEST(reqQueryStockLoanPosition, const ReqQueryStockLoanPosition)
#undef FAKE_REQUEST

 private:
  template <class Record>
  int record(const char* operation, int requestId, Record* field) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_released || !m_started) return Veko::kWrongState;
    if (field == nullptr) return Veko::kBadArgument;
    if (m_result == Veko::kOk) {
      const char* bytes = reinterpret_cast<const char*>(field);
      m_requests.push_back(Request{operation, requestId, std::vector<char>(bytes, bytes + sizeof(Record))});
      m_changed.notify_all();
    }
    return m_result;
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  Veko::TradeSpi* m_spi = nullptr;
  std::string m_host;
  int m_port = 0;
  bool m_started = false;
  bool m_released = false;
  int m_result = Veko::kOk;
  std::vector<Request> m_requests;
};

}  // namespace Veko::Test
