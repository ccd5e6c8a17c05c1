/*
 * Runs a simulated trading front: a TCP server whose handlers all run on one serving thread
 * driving m_io, in front of a Broker book. A package goes from onPackage, under m_mutex, through
 * the RequestHandler, which changes the book and returns replies and pushes. Those become Delivery
 * lists, and they are sent only after the mutex is released, either at once or on a fault's timer.
 * A self-rearming timer feeds the market activity beats through the same routing. The public
 * Simulator methods forward to Impl and serialise on m_mutex, and the observation waits wake on
 * m_changed, which is notified on every session change and every counted request.
 */
#include "front-sim/Simulator.h"

#include "front-sim/ActivityPace.h"
#include "front-sim/MarketActivity.h"
#include "front-sim/Outgoing.h"
#include "front-sim/RequestHandler.h"

#include "TradeApi/protocol/FieldText.h"
#include "TradeApi/protocol/Message.h"
#include "TradeApi/protocol/RecordText.h"
#include "common/Log.h"
#include "transport/NetPackageHeader.h"
#include "transport/TcpServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace Veko::FrontSim {

namespace Rpc = Base::Rpc;
using ConnectionPtr = std::shared_ptr<Rpc::NetConnection>;

namespace {

const char* const kLogger = "FrontSim";
// How long stop() lets the serving thread finish closing before cutting it short.
constexpr std::chrono::seconds kStopGrace(5);
// The market activity's timer ticks once per fill's worth of time, but not
// more often than this: the fills due meanwhile go out together, so a high
// rate costs no more wake-ups ...
constexpr std::chrono::milliseconds kShortestTick(10);
// ... and not less often than this, so that a new rate takes effect soon.
constexpr std::chrono::milliseconds kLongestTick(100);

// Spaces the activity ticks one fill apart within the range 10 to 100 ms. At 50 fills/s a tick is
// 20 ms; at 500 the 2 ms is raised to 10 ms; at 2 the 500 ms is cut to 100 ms. A rate of zero or
// less never reaches this, because armActivity returns first.
std::chrono::steady_clock::duration activityTick(double fillsPerSecond) {
  const auto perFill = std::chrono::duration<double>(1.0 / fillsPerSecond);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::clamp<std::chrono::duration<double>>(perFill, kShortestTick, kLongestTick));
}

// One encoded body bound for one connection. These are collected under m_mutex and sent after it
// is released, in the order collected.
struct Delivery {
  ConnectionPtr connection;
  Body body;
};

}  // namespace

// The simulator's state and its serving thread. Request handling runs on the
// serving thread; m_mutex guards the book, the sessions, the faults and the
// counters against the public operations called from other threads. Messages
// are sent after the mutex is released.
class Simulator::Impl {
 public:
  explicit Impl(SimulatorConfig config);
  ~Impl() { stop(); }

  bool start(boost::system::error_code& error);
  void stop();
  int port() const { return m_server ? m_server->port() : 0; }

  template <class Action>
  auto withBook(Action action) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return action(m_broker);
  }
  template <class Action>
  auto withBook(Action action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return action(m_broker);
  }

  void setReferencePrice(const Instrument& instrument, double price);
  int pushToAll(const BookEvent& event);

  void setActivity(double fillsPerSecond);
  int stepActivity(int fills);

  void setFault(uint32_t request, bool drop, std::chrono::milliseconds delay);
  void clearFaults();
  void refuseLogins(bool refuse);
  void closeAllConnections();

  int requestCount(uint32_t request) const;
  bool waitForRequests(uint32_t request, int count, std::chrono::milliseconds timeout) const;
  int sessionCount(bool loggedInOnly) const;
  bool waitForSessions(int count, std::chrono::milliseconds timeout) const;

 private:
  // The defaults mean no drop and no delay, which is what onPackage uses for a request with no
  // fault set.
  struct Fault {
    bool drop = false;
    std::chrono::milliseconds delay{0};
  };
  struct Entry {
    ConnectionPtr connection;
    Session session;
  };

  void onConnected(const ConnectionPtr& connection);
  void onDisconnected(const ConnectionPtr& connection);
  void onPackage(const char* message, int length, const ConnectionPtr& connection);

  // Under m_mutex: the pushes of `events`, each to the sessions of its account.
  std::vector<Delivery> routeLocked(const std::vector<BookEvent>& events);
  void pruneLocked() const;
  void send(const std::vector<Delivery>& deliveries);
  void sendLater(std::chrono::milliseconds delay, std::vector<Delivery> deliveries);
  void logRefusals(const std::vector<Body>& replies, const std::string& peer);
  // On the serving thread: (re)starts the activity timer at the current rate.
  void armActivity();
  void onActivityTick();

  SimulatorConfig m_config;
  boost::asio::io_context m_io;
  // Keeps m_io.run() from returning while the queue is empty; stop() resets it so that run() can
  // end once the queued handlers are done.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  // Serving thread only: the market activity's timer, and the flag that
  // keeps a tick already due at stop() from arming it again.
  boost::asio::steady_timer m_activityTimer;
  bool m_stopping = false;
  std::shared_ptr<Rpc::TcpServer> m_server;
  std::thread m_thread;
  // Becomes ready when the serving thread leaves run() for good, so that stop() can wait at most
  // kStopGrace before forcing it.
  std::future<void> m_runDone;
  bool m_running = false;

  mutable std::mutex m_mutex;
  // Notified on connect, disconnect, the clearing of sessions and each counted request;
  // waitForRequests and waitForSessions wait on it.
  mutable std::condition_variable m_changed;
  Broker m_broker;
  RequestHandler m_handler;
  // Keyed by the connection's raw pointer; the Entry's shared_ptr keeps the connection alive while
  // listed. It is mutable because the const observers prune closed connections from it.
  mutable std::map<Rpc::NetConnection*, Entry> m_sessions;
  // One fault per request message identifier; drop and delay combine, and only clearFaults removes
  // them.
  std::map<uint32_t, Fault> m_faults;
  std::map<uint32_t, int> m_counts;
  MarketActivity m_activity;
  ActivityPace m_pace;
  // Delayed sends in flight; touched on the serving thread only.
  std::set<std::shared_ptr<boost::asio::steady_timer>> m_timers;
};

// Configured prices override the default reference price. The demo book is seeded once per
// account, even when several configured users share that account, because the set tracks which
// accounts were already seeded.
Simulator::Impl::Impl(SimulatorConfig config)
    : m_config(std::move(config)),
      m_work(m_io.get_executor()),
      m_activityTimer(m_io),
      m_broker(ReferencePrices(m_config.defaultPrice), m_config.seed),
      m_handler(m_broker),
      m_activity(m_config.seed) {
  for (const auto& price : m_config.prices) m_broker.setReferencePrice(price.first, price.second);
  std::set<std::string> seeded;
  for (const auto& user : m_config.users) {
    m_broker.addUser(user);
    if (m_config.demoBook && seeded.insert(user.account).second)
      addDemoBook(m_broker, user.account, user.user);
  }
}

// Since m_server is set before listening, any second call, even after a failed listen, is answered
// with EALREADY.
bool Simulator::Impl::start(boost::system::error_code& error) {
  if (m_running || m_server) {
    error = boost::system::error_code(EALREADY, boost::system::system_category());
    return false;
  }
  // The compression method goes into every package header in send(), so it is checked here before
  // anything listens.
  if (m_config.compressionMethod < 0 || m_config.compressionMethod > 6) {
    error = boost::system::error_code(EINVAL, boost::system::system_category());
    return false;
  }
  m_server = std::make_shared<Rpc::TcpServer>(m_io);
  m_server->setConnectedHook([this](const ConnectionPtr& c) { onConnected(c); });
  m_server->setDisconnectedHook(
      [this](const boost::system::error_code&, const ConnectionPtr& c) { onDisconnected(c); });
  m_server->setPackageHook([this](const char* m, int n, const ConnectionPtr& c) { onPackage(m, n, c); });
  if (!m_server->listen(m_config.host, m_config.port, error)) return false;

  std::promise<void> done;
  m_runDone = done.get_future();
  // An exception escaping a handler is logged and run() is entered again, so one failing handler
  // does not end serving. run() returns normally only after the work guard is reset and the queue
  // drains, or after m_io.stop().
  m_thread = std::thread([this, done = std::move(done)]() mutable {
    for (;;) {
      try {
        m_io.run();
        break;
      } catch (const std::exception& e) {
        LOG_ERROR(kLogger, "front-sim handler failed: %s", e.what());
      }
    }
    done.set_value();
  });
  m_running = true;
  LOG_INFO(kLogger, "front-sim listening on tcp://%s:%d", m_config.host.c_str(), m_server->port());
  // The thread is already running, so the armActivity that setActivity posts is picked up at once.
  if (m_config.activityRate > 0) setActivity(m_config.activityRate);
  return true;
}

// The order matters. The listener and connections are closed first. The timer cancellation is
// posted because m_stopping and m_timers belong to the serving thread; the cancelled delayed sends
// then send nothing. Sessions are cleared and waiters woken before the work guard is released, and
// only then is the thread joined.
void Simulator::Impl::stop() {
  if (!m_running) return;
  m_running = false;
  m_server->stop();
  boost::asio::post(m_io, [this] {
    m_stopping = true;
    m_activityTimer.cancel();
    for (const auto& timer : m_timers) timer->cancel();
  });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.clear();
    m_changed.notify_all();
  }
  m_work.reset();
  // When close handlers are still pending after five seconds, m_io.stop() abandons them so that
  // join() cannot hang.
  if (m_runDone.wait_for(kStopGrace) != std::future_status::ready) m_io.stop();
  m_thread.join();
  LOG_INFO(kLogger, "front-sim stopped");
}

// ---- connections -------------------------------------------------------------------

void Simulator::Impl::onConnected(const ConnectionPtr& connection) {
  // Heartbeat and receive time-out come from the config in milliseconds, for each new connection.
  connection->setHeartbeatIntervalMs(static_cast<int>(m_config.heartbeatInterval.count()));
  connection->setTimeoutIntervalMs(static_cast<int>(m_config.receiveTimeout.count()));
  LOG_INFO(kLogger, "client connected from %s", connection->remoteAddress().c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each connection starts as a logged-out Session; the RequestHandler sets it up on a successful
  // login.
  m_sessions[connection.get()] = Entry{connection, Session()};
  m_changed.notify_all();
}

void Simulator::Impl::onDisconnected(const ConnectionPtr& connection) {
  LOG_INFO(kLogger, "client %s disconnected", connection->remoteAddress().c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessions.erase(connection.get());
  m_changed.notify_all();
}

// A package that cannot be cut into a message is logged and dropped without counting. Otherwise
// the whole decision is made under the mutex: the handling, the fault lookup, the routing of
// pushes and the count. The sending happens after the mutex is released.
void Simulator::Impl::onPackage(const char* message, int length, const ConnectionPtr& connection) {
  const std::optional<proto::Message> request =
      proto::Message::cut(message, static_cast<std::size_t>(length));
  const std::string peer = connection->remoteAddress();
  if (!request) {
    LOG_WARN(kLogger, "dropped a message of %d bytes from %s: shorter than its header", length, peer.c_str());
    return;
  }
  LOG_INFO(kLogger, "recv from %s: %s", peer.c_str(), RequestHandler::describe(*request).c_str());

  std::vector<Delivery> replies;
  std::vector<Delivery> pushes;
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto entry = m_sessions.find(connection.get());
    // A connection closed by closeAllConnections() is no session any more.
    if (entry == m_sessions.end()) return;
    Response response = m_handler.handle(entry->second.session, *request);
    logRefusals(response.replies, peer);
    const auto found = m_faults.find(request->messageId());
    if (found != m_faults.end()) fault = found->second;
    // A dropped reply still leaves the book changed, and its pushes are still routed below.
    if (!fault.drop) {
      for (auto& body : response.replies) replies.push_back(Delivery{connection, std::move(body)});
    }
    pushes = routeLocked(response.pushes);
    // The count rises before anything is sent, so a waiter released here may see the book changed
    // before the replies arrive.
    m_counts[request->messageId()] += 1;
    m_changed.notify_all();
  }
  // The replies come first and the pushes follow in one list, so a delay holds back both and keeps
  // their order.
  replies.insert(replies.end(), std::make_move_iterator(pushes.begin()),
                 std::make_move_iterator(pushes.end()));
  // onPackage runs as a server hook on the serving thread, which sendLater requires for m_timers.
  if (fault.delay.count() > 0) {
    sendLater(fault.delay, std::move(replies));
  } else {
    send(replies);
  }
}

// Each reply is parsed back, and only those carrying an RspInfoField with a non-zero ErrorID are
// logged. Replies without that item, such as query rows, pass silently.
void Simulator::Impl::logRefusals(const std::vector<Body>& replies, const std::string& peer) {
  for (const auto& body : replies) {
    const auto reply = proto::Message::cut(body.data(), body.size());
    const RspInfoField* info = reply ? reply->rspInfo() : nullptr;
    if (info != nullptr && info->ErrorID != 0) {
      LOG_INFO(kLogger, "refused to %s: reply 0x%x seq %d %s", peer.c_str(), reply->messageId(),
               reply->requestId(), recordText(*info).c_str());
    }
  }
}

// ---- sending --------------------------------------------------------------------------

void Simulator::Impl::pruneLocked() const {
  // Drops entries whose connection no longer reports itself connected, so that pushes and counts
  // skip a connection whose disconnect hook has not run yet.
  for (auto it = m_sessions.begin(); it != m_sessions.end();) {
    it = it->second.connection->isConnected() ? std::next(it) : m_sessions.erase(it);
  }
}

// Each event is encoded once and copied to every logged-in session of that event's account.
// Deliveries follow the event order, and within one event the map's order.
std::vector<Delivery> Simulator::Impl::routeLocked(const std::vector<BookEvent>& events) {
  pruneLocked();
  std::vector<Delivery> deliveries;
  for (const auto& event : events) {
    const std::string account = accountOf(event);
    const Body body = encodePush(event);
    for (const auto& entry : m_sessions) {
      const Session& session = entry.second.session;
      if (session.loggedIn && session.account == account)
        deliveries.push_back(Delivery{entry.second.connection, body});
    }
  }
  return deliveries;
}

// Every package gets the same header, whose flags carry only the configured compression method.
// This is called without m_mutex held.
void Simulator::Impl::send(const std::vector<Delivery>& deliveries) {
  Rpc::NetPackageHeader header;
  header.flags = Rpc::withMethod(0, m_config.compressionMethod);
  for (const auto& delivery : deliveries) {
    delivery.connection->sendPackage(header, delivery.body.data(), static_cast<int>(delivery.body.size()));
  }
}

// The timer is held both in m_timers, so that stop() can cancel it, and in its own handler, which
// keeps it alive until the handler runs. On cancellation the timer removes itself and nothing is
// sent.
void Simulator::Impl::sendLater(std::chrono::milliseconds delay, std::vector<Delivery> deliveries) {
  // Runs on the serving thread, which owns m_timers.
  auto timer = std::make_shared<boost::asio::steady_timer>(m_io, delay);
  m_timers.insert(timer);
  timer->async_wait(
      [this, timer, deliveries = std::move(deliveries)](const boost::system::error_code& error) {
        m_timers.erase(timer);
        if (!error) send(deliveries);
      });
}

// Reaches every logged-in session, whatever its account. The result is the number of deliveries,
// one for each session.
int Simulator::Impl::pushToAll(const BookEvent& event) {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    pruneLocked();
    const Body body = encodePush(event);
    for (const auto& entry : m_sessions) {
      if (entry.second.session.loggedIn) deliveries.push_back(Delivery{entry.second.connection, body});
    }
  }
  send(deliveries);
  return static_cast<int>(deliveries.size());
}

void Simulator::Impl::setReferencePrice(const Instrument& instrument, double price) {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The broker returns the events of the fills the new price causes, and these are routed to
    // their accounts' sessions.
    deliveries = routeLocked(m_broker.setReferencePrice(instrument, price));
  }
  send(deliveries);
}

// ---- market activity -----------------------------------------------------------------------

void Simulator::Impl::setActivity(double fillsPerSecond) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pace is restarted from now at the new rate. A rate of zero is stored too, and
    // armActivity then cancels the timer.
    m_pace.start(fillsPerSecond, ActivityPace::Clock::now());
  }
  // Before start() this waits in the queue for the serving thread.
  boost::asio::post(m_io, [this] { armActivity(); });
}

// Reads the rate under the mutex, since setActivity writes it from other threads. Each completed
// wait ticks and then re-arms at the rate current at that moment, so a changed rate applies within
// one tick. A cancelled wait, or m_stopping, ends the chain.
void Simulator::Impl::armActivity() {
  if (m_stopping) return;
  double rate = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    rate = m_pace.rate();
  }
  if (rate <= 0) {
    m_activityTimer.cancel();
    return;
  }
  // Re-arming cancels the wait in progress, so one chain of ticks runs at a time.
  m_activityTimer.expires_after(activityTick(rate));
  m_activityTimer.async_wait([this](const boost::system::error_code& error) {
    if (error || m_stopping) return;
    onActivityTick();
    armActivity();
  });
}

void Simulator::Impl::onActivityTick() {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A tick with no fill due does nothing and sends nothing.
    const int due = m_pace.take(ActivityPace::Clock::now());
    if (due == 0) return;
    deliveries = routeLocked(m_activity.beat(m_broker, due).events);
  }
  send(deliveries);
}

int Simulator::Impl::stepActivity(int fills) {
  std::vector<Delivery> deliveries;
  int made = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative count is treated as zero. beat.fills may fall short of the count when fewer
    // orders rest.
    MarketActivity::Beat beat = m_activity.beat(m_broker, std::max(0, fills));
    made = beat.fills;
    deliveries = routeLocked(beat.events);
  }
  send(deliveries);
  return made;
}

// ---- faults ------------------------------------------------------------------------------

void Simulator::Impl::setFault(uint32_t request, bool drop, std::chrono::milliseconds delay) {
  // Settings merge rather than replace: drop is only ever turned on, and delay changes only when
  // positive. After delayReplies(X, 200 ms) and then dropReplies(X), the replies to X are dropped
  // and their pushes leave 200 ms late.
  std::lock_guard<std::mutex> lock(m_mutex);
  Fault& fault = m_faults[request];
  if (drop) fault.drop = true;
  if (delay.count() > 0) fault.delay = delay;
}

void Simulator::Impl::clearFaults() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.clear();
}

void Simulator::Impl::refuseLogins(bool refuse) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The flag is read inside handle(), which runs under this same mutex.
  m_handler.setRefuseLogins(refuse);
}

// Clearing the sessions makes packages still arriving from the closed connections find no entry in
// onPackage, so they are ignored without being counted.
void Simulator::Impl::closeAllConnections() {
  if (m_server) m_server->closeAllConnections();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessions.clear();
  m_changed.notify_all();
}

// ---- observation ---------------------------------------------------------------------------

int Simulator::Impl::requestCount(uint32_t request) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_counts.find(request);
  return found == m_counts.end() ? 0 : found->second;
}

// The predicate is checked under the lock before any wait, so a count already reached returns true
// at once.
bool Simulator::Impl::waitForRequests(uint32_t request, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    const auto found = m_counts.find(request);
    return found != m_counts.end() && found->second >= count;
  });
}

int Simulator::Impl::sessionCount(bool loggedInOnly) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Closed connections are pruned before counting, so they are not counted.
  pruneLocked();
  int count = 0;
  for (const auto& entry : m_sessions) {
    if (!loggedInOnly || entry.second.session.loggedIn) ++count;
  }
  return count;
}

bool Simulator::Impl::waitForSessions(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Requires exactly `count`: one session too many keeps it waiting as much as one too few.
  return m_changed.wait_for(lock, timeout, [&] {
    pruneLocked();
    return static_cast<int>(m_sessions.size()) == count;
  });
}

// ---- Simulator ---------------------------------------------------------------------------------

Simulator::Simulator(SimulatorConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {}
// Destroying the Impl runs its destructor, which calls stop().
Simulator::~Simulator() = default;

bool Simulator::start(boost::system::error_code& error) {
  return m_impl->start(error);
}
// For callers that only need success or failure: the error code is discarded.
bool Simulator::start() {
  boost::system::error_code error;
  return m_impl->start(error);
}
int Simulator::port() const {
  return m_impl->port();
}
void Simulator::stop() {
  m_impl->stop();
}

std::vector<AccountField> Simulator::accounts(const std::string& account) const {
  // Each copy is taken under m_mutex and can be read without it.
  return m_impl->withBook([&](const Broker& b) { return b.accounts(account); });
}
std::vector<PositionField> Simulator::positions(const std::string& account) const {
  return m_impl->withBook([&](const Broker& b) { return b.positions(account); });
}
std::vector<OrderField> Simulator::orders(const std::string& account) const {
  return m_impl->withBook([&](const Broker& b) { return b.orders(account); });
}
std::vector<TradeField> Simulator::trades(const std::string& account) const {
  return m_impl->withBook([&](const Broker& b) { return b.trades(account); });
}

void Simulator::putAccount(const AccountField& record) {
  // Goes straight into the book under the mutex, without routing, so nothing is pushed.
  m_impl->withBook([&](Broker& b) { b.putAccount(record); });
}
void Simulator::putPosition(const PositionField& record) {
  m_impl->withBook([&](Broker& b) { b.putPosition(record); });
}
void Simulator::putOrder(const OrderField& record) {
  m_impl->withBook([&](Broker& b) { b.putOrder(record); });
}
void Simulator::putTrade(const TradeField& record) {
  m_impl->withBook([&](Broker& b) { b.putTrade(record); });
}
void Simulator::clearAccount(const std::string& account) {
  m_impl->withBook([&](Broker& b) { b.clearAccount(account); });
}
void Simulator::setReferencePrice(int32_t exchange, const std::string& code, double price) {
  m_impl->setReferencePrice(Instrument{exchange, code}, price);
}
void Simulator::setActivity(double fillsPerSecond) {
  m_impl->setActivity(fillsPerSecond);
}
int Simulator::stepActivity(int fills) {
  return m_impl->stepActivity(fills);
}

// The record converts to a BookEvent, which is then sent to every logged-in session, not only to
// its own account's sessions.
int Simulator::pushOrder(const OrderField& record) {
  return m_impl->pushToAll(record);
}
int Simulator::pushTrade(const TradeField& record) {
  return m_impl->pushToAll(record);
}
int Simulator::pushPosition(const PositionField& record) {
  return m_impl->pushToAll(record);
}

void Simulator::dropReplies(MessageIDType request) {
  // The zero delay leaves any delay already set in place.
  m_impl->setFault(static_cast<uint32_t>(request), true, std::chrono::milliseconds(0));
}
void Simulator::delayReplies(MessageIDType request, std::chrono::milliseconds delay) {
  // Passing false leaves an earlier drop in force; only clearFaults lifts it.
  m_impl->setFault(static_cast<uint32_t>(request), false, delay);
}
void Simulator::clearFaults() {
  m_impl->clearFaults();
}
void Simulator::refuseLogins(bool refuse) {
  m_impl->refuseLogins(refuse);
}
void Simulator::closeAllConnections() {
  m_impl->closeAllConnections();
}

int Simulator::requestCount(MessageIDType request) const {
  return m_impl->requestCount(static_cast<uint32_t>(request));
}
bool Simulator::waitForRequests(MessageIDType request, int count, std::chrono::milliseconds timeout) const {
  return m_impl->waitForRequests(static_cast<uint32_t>(request), count, timeout);
}
int Simulator::sessionCount() const {
  return m_impl->sessionCount(false);
}
int Simulator::loggedInCount() const {
  return m_impl->sessionCount(true);
}
bool Simulator::waitForSessions(int count, std::chrono::milliseconds timeout) const {
  return m_impl->waitForSessions(count, timeout);
}

}  // namespace Veko::FrontSim
