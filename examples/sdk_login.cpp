// A small program on the trading client SDK: connects to a front, logs in,
// queries the account and prints what comes back.
//
//   sdk_login [host] [port] [user] [password] [account]
//   (defaults: 127.0.0.1 9100 demo demo DEMO001, the simulated front's)

#include "TradeApi/TradeApiFactory.h"
#include "TradeApi/TradeSpi.h"
#include "TradeApi/protocol/FieldText.h"
#include "common/LoggingSetup.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

class Printer : public Veko::TradeSpi {
 public:
  Printer(Veko::TradeApi*& api, std::string user, std::string password, std::string account)
      : m_api(api), m_user(std::move(user)), m_password(std::move(password)), m_account(std::move(account)) {}

  // Runs on the SDK's callback thread, like every callback.
  void onConnected() override {
    std::printf("connected\n");
    Veko::ReqUserLoginField login{};
    Veko::copyText(login.User, m_user);
    Veko::copyText(login.Pwd, m_password);
    login.LoginOption = 1;
    // Not sent when the connection dropped meanwhile; the next onConnected tries again.
    const int sent = m_api->reqUserLogin(0, &login);
    if (sent != Veko::ApiResult::kOk) std::printf("login request not sent (%d)\n", sent);
  }
  void onDisconnected(int reason) override { std::printf("disconnected (%d)\n", reason); }

  void onRspUserLogin(int, bool, const Veko::RspUserLoginField*, const Veko::RspInfoField* info) override {
    if (info != nullptr && info->ErrorID != 0) {
      std::printf("login refused: %d %s\n", info->ErrorID, Veko::fieldText(info->ErrorMsg).c_str());
      finish(1);
      return;
    }
    std::printf("logged in as %s\n", m_user.c_str());
    Veko::QryAccountField query{};
    Veko::copyText(query.Acct, m_account);
    const int sent = m_api->reqQryAccount(1, &query);
    if (sent != Veko::ApiResult::kOk) {
      std::printf("account query not sent (%d)\n", sent);
      finish(1);
    }
  }

  void onRspQryAccount(int, bool last, const Veko::AccountField* account, const Veko::RspInfoField* info) override {
    if (info != nullptr && info->ErrorID != 0) {
      std::printf("account query failed: %d %s\n", info->ErrorID, Veko::fieldText(info->ErrorMsg).c_str());
    }
    if (account != nullptr) {
      std::printf("account %s %s currency %d balance %.2f available %.2f\n", Veko::fieldText(account->Acct).c_str(),
                  account->SubType != 0 ? "base" : "sub", account->Currency, account->Balance, account->Available);
    }
    if (last) finish(0);
  }

  // The client retries an unreachable front for ever; the example gives up.
  int wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_done.wait_for(lock, std::chrono::seconds(15), [this] { return m_result >= 0; })) {
      std::printf("no answer from the front within 15 s\n");
      return 2;
    }
    return m_result;
  }

 private:
  void finish(int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_done.notify_all();
  }

  Veko::TradeApi*& m_api;
  std::string m_user, m_password, m_account;
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_result = -1;
};

}  // namespace

int main(int argc, char** argv) {
  // The SDK logs through log4cxx: ./log4cxx.xml when present, else standard error.
  Veko::Base::Common::initLogging();
  const std::string host = argc > 1 ? argv[1] : "127.0.0.1";
  const int port = argc > 2 ? std::atoi(argv[2]) : 9100;
  Veko::TradeApi* api = Veko::createTradeApi();
  Printer printer(api, argc > 3 ? argv[3] : "demo", argc > 4 ? argv[4] : "demo", argc > 5 ? argv[5] : "DEMO001");

  Veko::TradeApiParam param;
  param.spi = &printer;
  if (api->init(param) != Veko::ApiResult::kOk || api->registerFront(host.c_str(), port) != Veko::ApiResult::kOk ||
      api->start() != Veko::ApiResult::kOk) {
    std::printf("cannot start the trading client\n");
    api->release();
    return 1;
  }
  const int result = printer.wait();
  api->release();  // delivers onDisconnected(-4) and destroys the client
  Veko::Base::Common::shutdownLogging();
  return result;
}
