// The operator listener against the simulated front: health through the
// session's states, metrics that move with the requests, the event stream's
// snapshot-then-live guarantee, resuming, reconnections seen as events, slow
// subscribers, and the token.

#include "OperatorHarness.h"

#include <atomic>
#include <map>

namespace Veko::Gateway::Test {
namespace {

std::string healthStatus(OperatorGateway& gateway, int* status = nullptr) {
  const HttpResult health = gateway.get("/health");
  if (status != nullptr) *status = statusOf(health);
  return parseJson(health.body).get<std::string>("status", "<none>");
}

// The sample of one series in the metrics text; -1 when absent.
double sample(const std::string& text, const std::string& series) {
  const std::size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + series.size() + 2));
}

// Reads WebSocket events until `seq`; the events in order, the first a snapshot.
std::vector<ReceivedEvent> readUntil(WebSocketClient& client, std::uint64_t seq) {
  std::vector<ReceivedEvent> events;
  while (events.empty() || events.back().seq < seq) {
    const auto message = client.read();
    if (!message) break;
    events.push_back(parseEvent(*message));
  }
  return events;
}

std::vector<ReceivedEvent> readUntil(SseClient& client, std::uint64_t seq) {
  std::vector<ReceivedEvent> events;
  while (events.empty() || events.back().seq < seq) {
    const auto item = client.nextEvent();
    if (!item) break;
    events.push_back(parseEvent(item->data));
    EXPECT_EQ(item->id, std::to_string(events.back().seq));
  }
  return events;
}

TEST(OperatorHealth, FollowsTheSessionThroughItsStates) {
  OperatorOptions refused;
  refused.gateway.refuseLogins = true;
  {
    OperatorGateway gateway(refused);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return healthStatus(gateway, &status) == "login_refused"; }));
    EXPECT_EQ(status, 503);
  }

  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const HttpResult health = gateway.get("/health");
  EXPECT_EQ(statusOf(health), 200);
  EXPECT_EQ(headerOf(health, "Content-Type"), "application/json");
  const auto tree = parseJson(health.body);
  EXPECT_EQ(tree.get<std::string>("status"), "ready");
  EXPECT_EQ(tree.get<std::string>("front"), "localhost:" + std::to_string(gateway.front().port()));
  EXPECT_EQ(tree.get<int>("reconnects"), 0);
  EXPECT_GE(tree.get<long>("last_received_ms"), 0);
  EXPECT_EQ(tree.get<int>("cache.orders"), 2);
  EXPECT_EQ(tree.get<int>("cache.accounts"), 4);
  EXPECT_GT(tree.get<long>("event_seq"), 0);
  EXPECT_EQ(tree.get<std::string>("since").size(), 24u);  // 2026-12-13T01:04:46.123Z

  // A synchronisation that cannot finish: synchronising, until it can.
  gateway.front().dropReplies(MessageIDType::ReqQryTrade);
  gateway.front().closeAllConnections();
  int status = 0;
  ASSERT_TRUE(eventually([&] { return healthStatus(gateway, &status) == "synchronising"; }));
  EXPECT_EQ(status, 503);
  gateway.front().clearFaults();
  gateway.front().closeAllConnections();
  ASSERT_TRUE(eventually([&] { return healthStatus(gateway) == "ready"; }));
  EXPECT_GE(parseJson(gateway.get("/health").body).get<int>("reconnects"), 2);

  // No front at all: connecting.
  gateway.front().stop();
  ASSERT_TRUE(eventually([&] { return healthStatus(gateway, &status) == "connecting"; }));
  EXPECT_EQ(status, 503);
}

TEST(OperatorMetrics, CountersMoveWithTheRequests) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  const auto metrics = [&] { return gateway.get("/metrics"); };
  const HttpResult before = metrics();
  EXPECT_EQ(statusOf(before), 200);
  EXPECT_EQ(headerOf(before, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string ok = "gateway_http_requests_total{endpoint=\"/query/position\",result=\"ok\"}";
  const std::string invalid = "gateway_http_requests_total{endpoint=\"/order/insert\",result=\"invalid\"}";
  const double okBefore = sample(before.body, ok);
  ASSERT_GE(okBefore, 0);

  for (int i = 0; i < 3; ++i) gateway.gateway().post("/query/position", "{}");
  gateway.gateway().post("/order/insert", "{}");
  const std::string after = metrics().body;
  EXPECT_EQ(sample(after, ok), okBefore + 3);
  EXPECT_EQ(sample(after, invalid), sample(before.body, invalid) + 1);
  EXPECT_EQ(sample(after, "gateway_ready"), 1);
  EXPECT_EQ(sample(after, "gateway_front_connected"), 1);
  EXPECT_GT(sample(after, "gateway_front_bytes_total{direction=\"received\"}"), 0);
  EXPECT_GT(sample(after, "gateway_events_total{type=\"order\"}"), 0);
  EXPECT_GT(sample(after, "process_resident_memory_bytes"), 0);
}

// Subscribers that join while the front pushes: each sees a snapshot as of
// some event N and then N+1, N+2... with nothing missed or repeated, and the
// snapshot plus the events is the cache the gateway ends with.
// The first event of a new subscription, which must be a snapshot.
ReceivedEvent readSnapshot(WebSocketClient& client) {
  const auto message = client.read();
  EXPECT_TRUE(message);
  ReceivedEvent snapshot = message ? parseEvent(*message) : ReceivedEvent{};
  EXPECT_EQ(snapshot.type, "snapshot");
  return snapshot;
}

TEST(OperatorEvents, SnapshotThenLiveUnderConcurrentPushes) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  OrderField order = gateway.front().orders("DEMO001").at(1);

  constexpr int kPushes = 400;
  std::atomic<bool> pushing{true};
  std::thread pusher([&] {
    for (int i = 1; i <= kPushes; ++i) {
      order.TradeQty = i;
      order.UpdateTime = i;
      gateway.front().pushOrder(order);
    }
    pushing = false;
  });
  std::vector<std::unique_ptr<WebSocketClient>> webSockets;
  std::vector<std::unique_ptr<SseClient>> sse;
  while (pushing && webSockets.size() < 4) {
    webSockets.push_back(std::make_unique<WebSocketClient>(gateway.port(), "/events"));
    sse.push_back(std::make_unique<SseClient>(gateway.port(), "/events"));
  }
  pusher.join();

  // The last event: the one that stored the last push.
  std::uint64_t last = 0;
  ASSERT_TRUE(eventually([&] {
    const auto tree = parseJson(gateway.gateway().post("/query/order", R"({"order_id":"SIM0000002"})").body);
    if (tree.get<std::string>("orders..trade_qty", "") != std::to_string(kPushes)) return false;
    last = parseJson(gateway.get("/health").body).get<std::uint64_t>("event_seq");
    return true;
  }));

  const auto check = [&](const std::vector<ReceivedEvent>& events) {
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.front().type, "snapshot");
    std::map<std::string, std::string> tradeQty;  // order id -> trade_qty, as the stream says
    for (const auto& [key, element] : events.front().data.get_child("orders")) {
      tradeQty[element.get<std::string>("order_id")] = element.get<std::string>("trade_qty");
    }
    for (std::size_t i = 1; i < events.size(); ++i) {
      ASSERT_EQ(events[i].seq, events[i - 1].seq + 1) << i;
      if (events[i].type == "order") {
        tradeQty[events[i].data.get<std::string>("order_id")] = events[i].data.get<std::string>("trade_qty");
      }
    }
    EXPECT_EQ(events.back().seq, last);
    EXPECT_EQ(tradeQty["SIM0000002"], std::to_string(kPushes));
  };
  for (auto& client : webSockets) check(readUntil(*client, last));
  for (auto& client : sse) check(readUntil(*client, last));
}

TEST(OperatorEvents, ResumeInsideAndOutsideTheKeptHistory) {
  OperatorOptions options;
  options.eventHistory = 5;
  OperatorGateway gateway(options);
  ASSERT_TRUE(gateway.waitReady());
  OrderField order = gateway.front().orders("DEMO001").at(1);
  const auto lastSeq = [&] { return parseJson(gateway.get("/health").body).get<std::uint64_t>("event_seq"); };
  const std::uint64_t from = lastSeq();
  for (int i = 1; i <= 3; ++i) {
    order.TradeQty = i;
    gateway.front().pushOrder(order);
  }
  ASSERT_TRUE(eventually([&] { return lastSeq() == from + 3; }));

  // The events after `from` are all kept: they follow, without a snapshot.
  WebSocketClient resumed(gateway.port(), "/events?since=" + std::to_string(from));
  auto events = readUntil(resumed, from + 3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].seq, from + 1);
  EXPECT_EQ(events[0].type, "order");
  SseClient byHeader(gateway.port(), "/events", {{"Last-Event-ID", std::to_string(from + 1)}});
  events = readUntil(byHeader, from + 3);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].seq, from + 2);

  // Older than the history: a fresh snapshot.
  for (const std::string& since : {std::to_string(from - 3), std::string("0")}) {
    WebSocketClient late(gateway.port(), "/events?since=" + since);
    events = readUntil(late, from + 3);
    ASSERT_FALSE(events.empty()) << since;
    EXPECT_EQ(events.front().type, "snapshot") << since;
    EXPECT_EQ(events.front().seq, from + 3) << since;
  }
}

// A lost connection to the front is a change of status, and the following
// synchronisation stores its records as events like any other.
TEST(OperatorEvents, AReconnectionShowsAsSessionEventsAndANewSynchronisation) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  WebSocketClient client(gateway.port(), "/events");
  EXPECT_EQ(readSnapshot(client).data.get<std::string>("status", ""), "ready");

  gateway.front().closeAllConnections();
  std::vector<std::string> statuses;
  std::map<std::string, int> stored;
  while (statuses.empty() || statuses.back() != "ready") {
    const auto message = client.read();
    ASSERT_TRUE(message);
    const ReceivedEvent event = parseEvent(*message);
    if (event.type == "session") {
      statuses.push_back(event.data.get<std::string>("status"));
    } else if (!statuses.empty() && statuses.back() == "synchronising") {
      ++stored[event.type];
    }
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"connecting", "logging_in", "synchronising", "ready"}));
  EXPECT_EQ(stored["account"], 4);
  EXPECT_EQ(stored["position"], 2);
  EXPECT_EQ(stored["order"], 2);
  EXPECT_GE(stored["trade"], 1);
}

// The front pushes no accounts: a fill is followed by the accounts it moved,
// asked for by the gateway itself.
TEST(OperatorEvents, AFillIsFollowedByTheAccountsItMoved) {
  OperatorGateway gateway;
  ASSERT_TRUE(gateway.waitReady());
  WebSocketClient client(gateway.port(), "/events");
  const ReceivedEvent snapshot = readSnapshot(client);
  std::map<std::string, std::string> cashBefore;  // subtype and currency -> cash
  const auto keyOf = [](const boost::property_tree::ptree& account) {
    return account.get<std::string>("subtype") + " " + account.get<std::string>("currency");
  };
  for (const auto& [key, account] : snapshot.data.get_child("accounts")) {
    cashBefore[keyOf(account)] = account.get<std::string>("cash");
  }
  ASSERT_FALSE(cashBefore.empty());

  ASSERT_EQ(gateway.front().stepActivity(1), 1);  // the demo book's resting order fills in part
  bool traded = false;
  bool moved = false;
  while (!moved) {
    const auto message = client.read();
    ASSERT_TRUE(message) << "no account event after the fill";
    const ReceivedEvent event = parseEvent(*message);
    if (event.type == "trade") traded = true;
    if (event.type != "account") continue;
    EXPECT_TRUE(traded) << "an account event before the trade";
    moved = event.data.get<std::string>("cash") != cashBefore[keyOf(event.data)];
  }
}

// A subscriber that stops reading is cut off once it is a bound behind; one
// that reads keeps everything, and the gateway goes on.
TEST(OperatorEvents, ASlowSubscriberIsDisconnectedAndAFastOneKeepsEverything) {
  OperatorOptions options;
  options.gateway.settings.eventQueueBytes = 64 * 1024;
  OperatorGateway gateway(options);
  ASSERT_TRUE(gateway.waitReady());
  WebSocketClient slow(gateway.port(), "/events", {}, 4096);
  WebSocketClient fast(gateway.port(), "/events");
  ASSERT_EQ(parseEvent(*slow.read()).type, "snapshot");
  const ReceivedEvent snapshot = parseEvent(*fast.read());

  OrderField order = gateway.front().orders("DEMO001").at(1);
  std::atomic<std::uint64_t> last{snapshot.seq};
  // The client is not shared between threads: the reader stops by itself.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const auto message = fast.read();
      if (!message) return;
      // {"seq":N,... read without a parser, to keep up.
      const std::uint64_t seq = std::strtoull(message->c_str() + 7, nullptr, 10);
      if (seq != last + 1) ADD_FAILURE() << "after " << last << " came " << seq;
      last = seq;
    }
  });
  const auto metric = [&](const std::string& series) { return sample(gateway.get("/metrics").body, series); };
  const auto published = [&] { return parseJson(gateway.get("/health").body).get<std::uint64_t>("event_seq"); };
  // Rounds the fast one keeps up with; the slow one reads nothing. A round
  // (100 events of about 450 bytes) stays under the bound, so the fast one,
  // caught up before each round, is never a bound behind however slowly this
  // machine runs its reader.
  constexpr int kRound = 100;
  for (int round = 0; round < 800 && metric("gateway_event_subscribers_dropped_total") < 1; ++round) {
    for (int i = 0; i < kRound; ++i) {
      order.TradeQty = round * kRound + i;
      gateway.front().pushOrder(order);
    }
    // Each push is one order event. Waiting for the round's last one (not
    // for the subscriber to equal the published count, which it can while
    // the gateway is still taking in the round) keeps one round in flight.
    const std::uint64_t roundEnd = snapshot.seq + static_cast<std::uint64_t>(round + 1) * kRound;
    if (!eventually([&] { return last == roundEnd; })) {
      ADD_FAILURE() << "the fast subscriber has " << last << " of " << roundEnd << " (published " << published() << ")";
      break;
    }
  }
  EXPECT_EQ(metric("gateway_event_subscribers_dropped_total"), 1);
  EXPECT_EQ(metric("gateway_event_subscribers"), 1);
  stop = true;
  gateway.front().pushOrder(order);  // wakes the reader
  reader.join();
  fast.close();
  // The slow one finds its stream closed with 1008 after what was queued.
  while (slow.read()) {
  }
  EXPECT_EQ(slow.closeCode(), 1008);
  EXPECT_EQ(gateway.gateway().log().matching(log4cxx::Level::getWarn(), {"event subscriber", "behind: disconnected"}).size(), 1u)
      << gateway.gateway().log().dump();
}

TEST(OperatorAccess, TheTokenGuardsEverythingButHealth) {
  OperatorOptions options;
  options.token = "s3cret";
  OperatorGateway gateway(options);
  ASSERT_TRUE(gateway.waitReady());
  const HttpResult refused = gateway.get("/metrics");
  EXPECT_EQ(statusOf(refused), 401);
  EXPECT_EQ(headerOf(refused, "Content-Type"), "application/problem+json");
  EXPECT_NE(headerOf(refused, "WWW-Authenticate").find("Bearer"), std::string::npos);
  EXPECT_EQ(statusOf(gateway.get("/metrics", "Authorization: Bearer wrong\r\n")), 401);
  EXPECT_EQ(statusOf(gateway.get("/metrics", "Authorization: Bearer s3cret\r\n")), 200);
  EXPECT_EQ(statusOf(gateway.get("/health")), 200);
  EXPECT_EQ(statusOf(gateway.get("/orders")), 401);
  EXPECT_EQ(WebSocketClient(gateway.port(), "/events").status(), 0u);
  WebSocketClient withToken(gateway.port(), "/events?token=s3cret");
  EXPECT_EQ(withToken.status(), 101u);
  EXPECT_EQ(parseEvent(*withToken.read()).type, "snapshot");
}

}  // namespace
}  // namespace Veko::Gateway::Test
