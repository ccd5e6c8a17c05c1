#pragma once
// A simulated trading front (paper trading) on a TCP port: the server side of
// the trading protocol, backed by a Broker book, with hooks for tests.
//
//   Simulator front;                       // demo user "demo"/"demo", account "DEMO001"
//   front.start();                         // listens on 127.0.0.1, a free port
//   client->registerFront("127.0.0.1", front.port());
//   ...
//   front.waitForRequests(MessageIDType::ReqQryTrade, 1, std::chrono::seconds(10));
//   front.pushOrder(order);                // to every logged-in session
//   front.stop();                          // or let the destructor do it
//
// What it serves: RequestHandler.h (messages and replies), Broker.h (how
// orders fill and what they hold), DemoState.h (the book each account starts
// with), Rejection.h (the ErrorID and text of every refusal, e.g.
// rejectInfo(Reject::kCashShort).errorId), MarketActivity.h (prices that move
// and resting orders that fill, when switched on).
//
// Threads: the simulator serves on one thread of its own (every request is
// handled there, one at a time). Every public operation may be called from any
// other thread, but not from inside a request's handling. Replies and pushes
// leave in the order the book produced them.

#include "front-sim/SimulatorConfig.h"

#include "TradeApi/protocol/MessageId.h"
#include "TradeApi/protocol/Records.h"

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veko::FrontSim {

class Simulator {
 public:
  explicit Simulator(SimulatorConfig config = SimulatorConfig());
  // Stops when still running.
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds and starts serving. False, with `error` set, when the address cannot
  // be used or the settings are invalid. Once per simulator.
  bool start(boost::system::error_code& error);
  bool start();
  // The bound port, 0 before start().
  int port() const;
  // Closes the listener and every connection and joins the serving thread.
  void stop();

  // ---- the book (as the queries would answer it) ----
  std::vector<AccountField> accounts(const std::string& account) const;
  std::vector<PositionField> positions(const std::string& account) const;
  std::vector<OrderField> orders(const std::string& account) const;
  std::vector<TradeField> trades(const std::string& account) const;

  // Seeding, without pushes: each replaces the record with the same key
  // (account and base flag or currency; account, exchange and code; OrdID;
  // TrdID) or adds it. Seeded records are taken as given.
  void putAccount(const AccountField& record);
  void putPosition(const PositionField& record);
  void putOrder(const OrderField& record);
  void putTrade(const TradeField& record);
  // Empties the account: every query for it answers with no record.
  void clearAccount(const std::string& account);
  // Sets the reference price; resting orders it makes marketable fill and
  // their trades, orders and positions are pushed to their account's sessions.
  void setReferencePrice(int32_t exchange, const std::string& code, double price);

  // ---- market activity (MarketActivity.h) ----
  // Moves prices and fills resting orders at about `fillsPerSecond` from now
  // on, on a timer of the serving thread that makes every fill due at each
  // tick (every 10 to 100 ms); 0 switches it off. The pushes go to the
  // sessions of each order's account, as for any fill.
  void setActivity(double fillsPerSecond);
  // One beat by hand, with or without the timer: a price step, then up to
  // `fills` fills and their pushes. Returns the fills made (fewer when
  // fewer orders rest).
  int stepActivity(int fills);

  // ---- pushes to every logged-in session; the result is how many were reached ----
  int pushOrder(const OrderField& record);
  int pushTrade(const TradeField& record);
  int pushPosition(const PositionField& record);

  // ---- faults, by the identifier of the request ----
  // The replies to such requests are not sent; the book still changes and
  // its pushes still go out.
  void dropReplies(MessageIDType request);
  // The replies to such requests, and the pushes that follow them, go out
  // `delay` later.
  void delayReplies(MessageIDType request, std::chrono::milliseconds delay);
  void clearFaults();
  // While set, every login is answered with an error.
  void refuseLogins(bool refuse);
  // Closes every client connection now; the listener stays open.
  void closeAllConnections();

  // ---- observation ----
  // Requests with this identifier handled so far (the book has changed and
  // the replies are on their way when they are counted).
  int requestCount(MessageIDType request) const;
  // Waits until at least `count` such requests were handled; false on time-out.
  bool waitForRequests(MessageIDType request, int count, std::chrono::milliseconds timeout) const;
  // Connected client sessions, and those of them logged in.
  int sessionCount() const;
  int loggedInCount() const;
  // Waits until exactly `count` sessions are connected; false on time-out.
  bool waitForSessions(int count, std::chrono::milliseconds timeout) const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Veko::FrontSim
