#pragma once
// With the operator listener on, the accounts follow the trades. The front
// pushes orders, trades and positions but not accounts, so after a fill the
// cached balances (and the dashboard and event stream that show them) would
// stay as they were until a client happened to ask "/query/account" on a
// stale cache. A trade therefore asks for the accounts again, without
// waiting for a client: at most once per interval, so that a burst of fills
// costs one query at once and one more after the burst (which sees its
// end). A refresh already in flight may have been asked before the trade;
// another follows it once the interval has passed.
//
// Without the operator listener nothing is asked: the front sees exactly
// the queries the trading endpoints make.

#include "RestAPI/AccountRefresh.h"
#include "common/Clock.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace Veko::Gateway {

class AccountFollow : public std::enable_shared_from_this<AccountFollow> {
 public:
  // Starts a refresh nobody waits for (AccountRefresh::refreshUnasked),
  // with its time limit on the given executor; NotSent once the service is
  // gone.
  using Refresh = std::function<AccountRefresh::Unasked(const boost::asio::any_io_executor& timers)>;

  // `strand` serialises the follow's own state and carries its timer and the
  // refreshes' time limits.
  static std::shared_ptr<AccountFollow> create(boost::asio::any_io_executor strand, Refresh refresh,
                                               std::shared_ptr<const Veko::Base::Common::Clock> clock,
                                               std::chrono::milliseconds interval);

  // From any thread (the trading client's callbacks): a trade came in.
  void onTrade();
  // No refresh is started any more; the timer is cancelled (on the strand).
  void stop();

 private:
  AccountFollow(boost::asio::any_io_executor strand, Refresh refresh,
                std::shared_ptr<const Veko::Base::Common::Clock> clock, std::chrono::milliseconds interval);

  // On the strand: starts a refresh when one is owed and due, else waits.
  void pump();

  const boost::asio::any_io_executor m_strand;
  const Refresh m_refresh;
  const std::shared_ptr<const Veko::Base::Common::Clock> m_clock;
  const std::chrono::milliseconds m_interval;
  // On the strand.
  boost::asio::steady_timer m_timer;
  std::chrono::steady_clock::time_point m_nextAllowed{};
  bool m_owed = false;
  bool m_waiting = false;
  bool m_stopped = false;
};

}  // namespace Veko::Gateway
