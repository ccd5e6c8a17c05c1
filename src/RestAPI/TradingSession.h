#pragma once
// The trading session seen from the gateway: setting the trading client up,
// the login on every connection, and the start-up synchronisation that
// loads the caches before the endpoints open.
//
//   connecting --onConnected--> logging in --login ok--> synchronising
//        ^                          |                        |
//        |                     login refused            accounts -> positions
//        |                          |                   -> orders -> trades
//        +------- onDisconnected ---+------------------------+--> ready
//   any state --stop--> stopping
//
// Each step of the synchronisation is started by the last answer of the one
// before; an answer that never comes leaves the session synchronising until
// the next connection, which starts over. Every connection logs in anew.
//
// Threads: the callbacks run on the trading client's callback thread; the
// login and the first query are sent from the session's executor (a strand),
// so that no callback sends a request the client is still handing out.

#include "RestAPI/TradingCache.h"
#include "RestAPI/TradingClient.h"
#include "TradeApi/TradeSpi.h"
#include "common/Clock.h"
#include "common/XmlConfig.h"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Veko::Gateway {

enum class SessionState { kConnecting, kLoggingIn, kLoginRefused, kSynchronising, kReady, kStopping };

// "connecting", "logging_in", "login_refused", "synchronising", "ready", "stopping".
std::string_view sessionStateText(SessionState state);

class TradingSession : public std::enable_shared_from_this<TradingSession> {
 public:
  // Told of every change of state, with a reason for humans, on the thread
  // that made the change, in the order of the changes. It must not call
  // back into the session.
  using StateObserver = std::function<void(SessionState state, const std::string& reason)>;

  // `strand`: where the session's own steps run, one at a time.
  TradingSession(boost::asio::any_io_executor strand, TradingClient& client, TradingCache& cache,
                 std::shared_ptr<const Veko::Base::Common::Clock> clock);

  // Reads the trading keys and hands the client its callback object and its
  // front. False, with an ERROR line, when the client refuses either; the
  // client is released then.
  bool setUp(const Veko::Base::Common::XmlConfig& config, Veko::TradeSpi& callbacks);
  // Starts the client, which connects in the background. A client that
  // cannot start is released (ERROR line) and the session stays connecting.
  void start();
  // Releases the client; the session is stopping from then on.
  void stop();

  // Before start().
  void setStateObserver(StateObserver observer) { m_observer = std::move(observer); }

  SessionState state() const { return m_state.load(); }
  bool isReady() const { return state() == SessionState::kReady; }
  // When the state last changed.
  std::chrono::system_clock::time_point stateSince() const;

  const std::string& userId() const { return m_userId; }
  const std::string& accountId() const { return m_accountId; }

  // Trading client callbacks.
  void onConnected();
  void onDisconnected(int reason);
  void onLoginAnswer(const RspInfoField* info);
  // Answers of the synchronisation's queries (request id 0 for accounts;
  // any id for the others).
  void onAccounts(bool isLast, const AccountField* account);
  void onPositions(bool isLast, const PositionField* position);
  void onOrders(bool isLast, const OrderField* order);
  void onTrades(bool isLast, const TradeField* trade);

 private:
  void post(void (TradingSession::*step)());
  void sendLogin();
  void startSync();
  void setState(SessionState state, const std::string& reason);

  boost::asio::any_io_executor m_strand;
  TradingClient& m_client;
  TradingCache& m_cache;
  std::shared_ptr<const Veko::Base::Common::Clock> m_clock;
  StateObserver m_observer;

  std::string m_userId;
  std::string m_password;
  std::string m_accountId;
  std::string m_listenAddr;  // as configured, for the ready line

  std::atomic<SessionState> m_state{SessionState::kConnecting};
  mutable std::mutex m_stateMutex;  // orders the changes and their observer
  std::chrono::system_clock::time_point m_since;
};

}  // namespace Veko::Gateway
