#pragma once
// The gateway service: seven POST endpoints over HTTP on one side, one
// logged-in trading session on the other, and the caches and pending tables
// that connect them.
//
// Threads:
//   HTTP workers     - the endpoints; they never wait: an order request (and
//                      an account refresh) leaves a PendingAnswer behind and
//                      returns, and is answered by the trading callback or by
//                      its timer.
//   engine workers   - m_Strand (login, start of synchronisation, stop) and
//                      the time limits of pending answers.
//   callback thread  - every TradeSpi callback of the trading client: the
//                      synchronisation chain, pushes, order answers.
//
// Locks: m_TradeApiMutex (shared while a request is handed to the trading
// client, exclusive only to take the client away before release);
// m_OrderReqsMutex, m_QueryAccountsMutex, m_DataMutex. m_DataMutex may be
// taken inside m_QueryAccountsMutex, never the other way round.
//
// The service must be held by a shared pointer: the steps it posts to the
// strand and its timers keep only a weak reference to it.

#include "RestAPI/HttpServer.h"
#include "RestAPI/JsonDoc.h"
#include "RestAPI/PendingAnswer.h"
#include "TradeApi/TradeApi.h"
#include "TradeApi/TradeSpi.h"
#include "common/XmlConfig.h"
#include "transport/RpcEngine.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Veko::Gateway {

struct ApiError;

class RestService : public Veko::TradeSpi, public std::enable_shared_from_this<RestService> {
 public:
  explicit RestService(std::shared_ptr<Veko::Base::Rpc::RpcEngine> engine);
  // Releases the trading client if no stop did, so that it never calls into a
  // destroyed service.
  ~RestService() override;
  RestService(const RestService&) = delete;
  RestService& operator=(const RestService&) = delete;

  // Publishes the routes, prepares the listener and hands the trading client
  // its callback object and front. False (with an ERROR line) when the
  // trading client refuses either; the client is then released.
  bool init(std::shared_ptr<Veko::Base::Common::XmlConfig> config);
  // Listens, starts the trading session in the background and serves HTTP
  // on the calling thread until the service is stopped. False (the trading
  // client released, nothing sent) when the listener cannot be set up.
  bool start();

  // What a console signal does: posts the stop step to the strand.
  void requestStop();

  // The HTTP port once listening (the chosen one when the address says 0).
  std::uint16_t listenPort() const;
  bool isReady() const { return m_Status.load() == 1; }

  // Time limit of a trading answer, 5000 ms unless a test shortens it.
  void setTimeout(int milliseconds) { m_Timeout = milliseconds; }
  // Age in seconds past which "/query/account" refreshes the account cache;
  // 5 unless a test changes it.
  void setAccountRefreshAge(int seconds) { m_AccountRefreshAge = seconds; }
  // Pause between a lost connection and the next attempt, 5 s unless a test
  // shortens it; before start().
  void setReconnectDelay(std::chrono::milliseconds delay);

  // TradeSpi: connection and session.
  void onConnected() override;
  void onDisconnected(int reason) override;
  void onRspUserLogin(int requestId, bool isLast, const RspUserLoginField* login,
                      const RspInfoField* info) override;
  // TradeSpi: start-up synchronisation (request id 0) and account refreshes.
  void onRspQryAccount(int requestId, bool isLast, const AccountField* account,
                       const RspInfoField* info) override;
  void onRspQryPosition(int requestId, bool isLast, const PositionField* position,
                        const RspInfoField* info) override;
  void onRspQryOrder(int requestId, bool isLast, const OrderField* order, const RspInfoField* info) override;
  void onRspQryTrade(int requestId, bool isLast, const TradeField* trade, const RspInfoField* info) override;
  // TradeSpi: order answers.
  void onRspOrderInsert(int requestId, bool isLast, const OrderInsertField* insert,
                        const RspInfoField* info) override;
  void onRspOrderUpdate(int requestId, bool isLast, const OrderUpdateField* update,
                        const RspInfoField* info) override;
  void onRspOrderCancel(int requestId, bool isLast, const OrderCancelField* cancel,
                        const RspInfoField* info) override;
  // TradeSpi: the front's general error reply.
  void onRspError(int requestId, bool isLast, const RspInfoField* info) override;
  // TradeSpi: pushes.
  void onPushOrder(const OrderField* order) override;
  void onPushTrade(const TradeField* trade) override;
  void onPushPosition(const PositionField* position) override;

 private:
  using ExchangePtr = std::shared_ptr<HttpExchange>;
  using Endpoint = void (RestService::*)(const ExchangePtr&, const std::string&, bool);
  using TradeCall = std::function<int(Veko::TradeApi&, int requestId)>;

  // The outcome of an order request, handed from the callback to its answer.
  struct AsyncRspForOrder {
    int requestID = 0;
    int errorID = 0;
    std::string errorMsg;
    std::string orderID;
  };

  // A request waiting for an account refresh, answered from the cache with
  // its own filter once the refresh ends.
  struct AccountWaiter {
    ExchangePtr exchange;
    bool keepAlive;
    int currency;  // filter of the answer, 0 for all
  };

  // One pending query: what arrived so far and who waits for it. Requests
  // that find the cache stale while a refresh is in flight join it rather
  // than sending one query each.
  template <class Record>
  struct AsyncRspForQuery : PendingAnswer {
    explicit AsyncRspForQuery(AccountWaiter first)
        : PendingAnswer(first.exchange, first.keepAlive), waiters{std::move(first)} {}
    std::vector<AccountWaiter> waiters;  // under m_QueryAccountsMutex
    int errorID = 0;
    std::string errorMsg;
    std::list<Record> records;
  };
  using AccountQuery = AsyncRspForQuery<AccountField>;

  // HTTP pipeline.
  enum class BadJsonAnswer { Normal, Close };
  void publishRoutes();
  bool beginRequest(const ExchangePtr& exchange, const std::string& body, bool keepAlive,
                    BadJsonAnswer badJson, JsonDoc& request, JsonDoc& answer) const;
  static void writeAnswer(const ExchangePtr& exchange, const JsonDoc& answer, bool keepAlive);
  static void writeError(const ExchangePtr& exchange, const ApiError& error, bool keepAlive);

  // Order endpoints.
  void orderInsert(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void orderModify(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void orderCancel(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void sendOrderRequest(const ExchangePtr& exchange, bool keepAlive, const TradeCall& call);
  void onOrderTimeout(int requestId, const PendingAnswer* entry);
  // False when no request waits under the id.
  bool completeOrder(const AsyncRspForOrder& rsp);
  static AsyncRspForOrder orderAnswer(int requestId, const RspInfoField& info, const std::string& orderId);

  // Query endpoints.
  void queryOrder(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void queryTrade(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void queryPosition(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  void queryAccount(const ExchangePtr& exchange, const std::string& body, bool keepAlive);
  bool accountsStale();
  // Starts a refresh, or joins the one in flight; the waiters are answered
  // when it ends, also when it cannot be sent.
  void refreshAccounts(AccountWaiter waiter);
  void answerWaiters(const AccountQuery& query);
  void onAccountRefreshTimeout(int requestId, const AccountQuery* entry);
  // False when no refresh waits under the id.
  bool completeAccountRefresh(int requestId, bool isLast, const AccountField* account,
                              const RspInfoField* info);
  void answerAccounts(const ExchangePtr& exchange, bool keepAlive, int currency);

  // Trading session.
  bool initTrading();
  void postToStrand(void (RestService::*step)());
  void sendLogin();
  void startSync();
  void stopService();
  // The result of `call`, or -3 once the client is gone.
  int withTradeApi(const std::function<int(Veko::TradeApi&)>& call);
  // Takes the client away from every caller, then releases it.
  void releaseTradeApi();
  int nextRequestId();
  // Callers hold m_DataMutex.
  void storeAccount(const AccountField& account);
  void storePosition(const PositionField& position);
  void storeOrder(const OrderField& order);
  void storeTrade(const TradeField& trade);

  std::shared_ptr<Veko::Base::Rpc::RpcEngine> m_Engine;
  std::shared_ptr<boost::asio::strand<boost::asio::io_context::executor_type>> m_Strand;
  std::shared_ptr<HttpServer> m_Service;
  HttpServerSettings m_Settings;
  std::shared_ptr<Veko::Base::Common::XmlConfig> m_Config;

  mutable std::shared_mutex m_TradeApiMutex;
  Veko::TradeApi* m_TradeApi = nullptr;
  std::string m_UserID;
  std::string m_Passwd;
  std::string m_AccountID;
  std::atomic<int> m_Status{0};
  std::atomic<int> m_Timeout{5000};
  std::atomic<int> m_AccountRefreshAge{5};

  std::mutex m_OrderReqsMutex;
  std::map<int, std::shared_ptr<PendingAnswer>> m_AsyncReqsForOrder;

  mutable std::mutex m_DataMutex;
  int m_RequestID = 0;
  std::map<std::string, std::list<OrderField>> m_RejectedOrders;
  std::map<std::string, OrderField> m_Orders;
  std::map<std::string, std::map<std::string, TradeField>> m_Trades;
  std::map<std::string, PositionField> m_Positions;
  std::map<int, AccountField> m_Accounts;
  std::int32_t m_AccountsTime = 0;

  std::map<int, std::shared_ptr<AccountQuery>> m_AsyncQueryAccounts;
  std::mutex m_QueryAccountsMutex;
};

}  // namespace Veko::Gateway
