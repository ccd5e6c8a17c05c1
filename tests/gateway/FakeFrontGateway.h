#pragma once
// The gateway service over real HTTP with a fake trading client: the test
// plays the front by calling the service's callbacks itself, so that
// correlation, refreshes and readiness are driven step by step, without a
// front and without sleeping. The clock is a manual one.

#include "GatewayHarness.h"
#include "TradeApi/protocol/FieldText.h"
#include "support/FakeTradeApi.h"
#include "support/TempDir.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <climits>

namespace Veko::Gateway::Test {

template <class Record>
Record zeroedRecord() {
  Record record;
  std::memset(&record, 0, sizeof(record));
  return record;
}

inline RspInfoField rspInfo(int errorId, const std::string& message) {
  auto info = zeroedRecord<RspInfoField>();
  info.ErrorID = errorId;
  Veko::copyText(info.ErrorMsg, message);
  return info;
}

// A request on a connection of its own whose answer is read later, once the
// test has played the front's part.
class PendingRequest {
 public:
  PendingRequest(std::uint16_t port, const std::string& path, const std::string& body)
      : m_client(port), m_request(httpRequest("POST", path, body)) {
    EXPECT_TRUE(m_client.send(m_request));
  }
  HttpResult answer() {
    HttpResult result;
    const std::string response = m_client.readResponse();
    const std::size_t split = response.find("\r\n\r\n");
    if (split != std::string::npos) {
      result.head = response.substr(0, split + 2);
      result.body = response.substr(split + 4);
    }
    result.closed = m_client.closedByPeer();
    recordAnswer(m_request, result.head, result.body);
    return result;
  }

 private:
  RawHttpClient m_client;
  std::string m_request;
};

class FakeFrontGateway {
 public:
  static constexpr const char* kAccount = "ACC1";

  enum class Operator { kOff, kOn };

  // kOn: with the operator listener on loopback, its journal in a folder of
  // the gateway's own.
  explicit FakeFrontGateway(GatewaySettings settings = GatewaySettings(), Operator withOperator = Operator::kOff)
      : m_clock(std::make_shared<Veko::Base::Common::ManualClock>()),
        m_work(boost::asio::make_work_guard(m_strandContext)) {
    m_strandThread = std::thread([this] { m_strandContext.run(); });
    const std::string operatorSection =
        withOperator == Operator::kOff
            ? ""
            : "<Operator><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/><item key=\"journal\" value=\"" +
                  m_files.file("orders.db") + "\"/></Operator>";
    auto config = std::make_shared<Veko::Base::Common::XmlConfig>();
    EXPECT_EQ(config->loadText("<configure><APP><item key=\"listenAddr\" value=\"tcp://127.0.0.1:0\"/></APP>"
                               "<TradeAPI><item key=\"host\" value=\"tcp://127.0.0.1:9100\"/>"
                               "<item key=\"userID\" value=\"USER1\"/><item key=\"passwd\" value=\"pw\"/>"
                               "<item key=\"accountID\" value=\"" +
                               std::string(kAccount) + "\"/></TradeAPI>" + operatorSection + "</configure>"),
              0);
    m_service = std::make_shared<RestService>(m_strandContext.get_executor(), &m_api, settings, m_clock);
    EXPECT_TRUE(m_service->init(config));
    m_server = std::thread([service = m_service] { service->start(); });
    // The trading client starts after the listeners (the operator listener
    // opens its journal first): until then it refuses every request.
    EXPECT_TRUE(eventually([this] { return m_service->listenPort() != 0 && m_api.started(); }));
  }

  ~FakeFrontGateway() {
    m_service->requestStop();
    m_server.join();
    m_work.reset();
    m_strandThread.join();
    m_service.reset();
  }

  Veko::Test::FakeTradeApi& api() { return m_api; }
  Veko::TradeSpi& front() { return *m_service; }
  RestService& service() { return *m_service; }
  Veko::Base::Common::ManualClock& clock() { return *m_clock; }
  std::uint16_t port() const { return m_service->listenPort(); }

  HttpResult post(const std::string& path, const std::string& body) {
    RawHttpClient client(port());
    return roundTrip(client, httpRequest("POST", path, body));
  }

  // Connects, logs in and answers the synchronisation with one account, one
  // order and nothing else; the gateway is ready afterwards.
  void connectAndSynchronise() {
    front().onConnected();
    ASSERT_NE(m_api.waitFor("reqUserLogin", m_logins++).operation, "");
    front().onRspUserLogin(0, true, nullptr, nullptr);
    ASSERT_NE(m_api.waitFor("reqQryAccount", m_syncs).operation, "");
    auto account = zeroedRecord<AccountField>();
    Veko::copyText(account.Acct, kAccount);
    account.SubType = 1;
    account.Currency = 2;
    account.Balance = 1000;
    front().onRspQryAccount(0, true, &account, nullptr);
    ASSERT_NE(m_api.waitFor("reqQryPosition", m_syncs).operation, "");
    front().onRspQryPosition(0, true, nullptr, nullptr);
    ASSERT_NE(m_api.waitFor("reqQryOrder", m_syncs).operation, "");
    auto order = zeroedRecord<OrderField>();
    Veko::copyText(order.Acct, kAccount);
    Veko::copyText(order.OrdID, "O1");
    Veko::copyText(order.Code, "00700");
    order.Exch = 1;
    order.Status = 2;
    front().onRspQryOrder(0, true, &order, nullptr);
    ASSERT_NE(m_api.waitFor("reqQryTrade", m_syncs++).operation, "");
    front().onRspQryTrade(0, true, nullptr, nullptr);
    ASSERT_TRUE(m_service->isReady());
  }

 private:
  Veko::Test::TempDir m_files;
  std::shared_ptr<Veko::Base::Common::ManualClock> m_clock;
  Veko::Test::FakeTradeApi m_api;  // outlives the service, which releases it
  boost::asio::io_context m_strandContext;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::thread m_strandThread;
  std::shared_ptr<RestService> m_service;
  std::thread m_server;
  std::size_t m_logins = 0;
  std::size_t m_syncs = 0;
};

}  // namespace Veko::Gateway::Test
