// The event stream of the operator listener end to end: a hub fed by a test
// producer, real WebSocket and SSE clients over loopback.

#include "RestAPI/OperatorServer.h"

#include "support/EventStreamClients.h"
#include "RestAPI/JsonDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <variant>

namespace Veko::Gateway {
namespace {

using Test::Headers;
using Test::SseClient;
using Test::upgradeAnswer;
using Test::WebSocketClient;

// Waits for a condition the test cannot be told about (a counter of the
// server's), up to a bound no healthy run comes near.
template <class Condition>
bool eventually(Condition condition) {
  // The 20-second bound only ends a failing wait; a condition that holds returns at once, and the
  // loop polls every millisecond.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One stream message as the tests compare it: text keeps the raw message, so two transports can be
// compared byte for byte and a failure can print it.
struct Event {
  std::uint64_t seq = 0;
  std::string type;
  std::string applied;  // a snapshot's "applied": how many events it reflects
  std::string text;
};

// A parse failure is a non-fatal expectation, so the test goes on; std::stoull throws if the "seq"
// text is not a number.
Event parseEvent(const std::string& text) {
  JsonDoc doc;
  EXPECT_TRUE(doc.parse(text)) << text;
  return Event{std::stoull(doc.getString("seq")), doc.getString("type"), doc.getString("data.applied"), text};
}

// A producer whose state is the number of events it applied, under the lock
// it publishes and lets subscribers join under.
class StreamUnderTest {
 public:
  // Port 0 lets the system pick a free port, which port() reads back. The subscribe callback takes
  // m_producer, the lock publish holds while it counts and publishes. So a joiner's snapshot
  // "applied" and its place in the sequence come from one instant, and no event can fall between
  // them.
  explicit StreamUnderTest(OperatorServerSettings settings = {}, std::size_t history = 1000)
      : m_hub(std::make_shared<EventHub>(history)) {
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    m_server = OperatorServer::create(settings);
    m_server->setEventSource(
        m_hub, [this](std::optional<std::uint64_t> since, const std::shared_ptr<EventSubscriber>& subscriber) {
          std::lock_guard<std::mutex> lock(m_producer);
          m_hub->subscribe(since, subscriber,
                           [this](std::uint64_t) { return "{\"applied\":" + std::to_string(m_applied) + "}"; });
        });
    EXPECT_TRUE(m_server->start());
  }
  // stop() runs in the body, before any member is destroyed; the server's callbacks capture this,
  // and m_producer is destroyed before m_server.
  ~StreamUnderTest() { m_server->stop(); }

  std::uint16_t port() const { return m_server->port(); }
  EventHub& hub() { return *m_hub; }

  // The count and the hub's seq advance together under the lock. After two publishes, m_applied is
  // 2, and a joiner gets a snapshot with seq 2 and "applied":2, as the first test expects.
  std::uint64_t publish(const std::string& type = "order", const std::string& data = "{}") {
    std::lock_guard<std::mutex> lock(m_producer);
    ++m_applied;
    return m_hub->publish(type, data);
  }

 private:
  std::shared_ptr<EventHub> m_hub;
  std::shared_ptr<OperatorServer> m_server;
  std::mutex m_producer;
  std::uint64_t m_applied = 0;
};

// Either client, read the same way.
class Subscriber {
 public:
  // The constructor is private, so a Subscriber is made only here or in sse(), with exactly one of
  // its two clients set; 101 is the WebSocket upgrade answer.
  static std::unique_ptr<Subscriber> webSocket(std::uint16_t port, const std::string& target,
                                               const Headers& headers = {}, int receiveBuffer = 0) {
    auto subscriber = std::unique_ptr<Subscriber>(new Subscriber);
    subscriber->m_ws = std::make_unique<WebSocketClient>(port, target, headers, receiveBuffer);
    EXPECT_EQ(subscriber->m_ws->status(), 101u);
    return subscriber;
  }
  static std::unique_ptr<Subscriber> sse(std::uint16_t port, const std::string& target, const Headers& headers = {},
                                         int receiveBuffer = 0) {
    auto subscriber = std::unique_ptr<Subscriber>(new Subscriber);
    subscriber->m_sse = std::make_unique<SseClient>(port, target, headers, receiveBuffer);
    // rfind(prefix, 0) == 0 tests that the header starts with the status line; the CRLF on both
    // sides of each header makes it match a whole header line.
    const std::string header = subscriber->m_sse->header();
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << header;
    EXPECT_NE(header.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << header;
    return subscriber;
  }

  // The next event; nothing once the stream has ended.
  std::optional<Event> next() {
    // A WebSocket message is one event; SSE yields an item whose data is the event text.
    if (m_ws) {
      const auto message = m_ws->read();
      if (!message) return std::nullopt;
      return parseEvent(*message);
    }
    const auto item = m_sse->nextEvent();
    if (!item) return std::nullopt;
    Event event = parseEvent(item->data);
    // The SSE id must equal the JSON seq, because a client resumes with that id as Last-Event-ID.
    EXPECT_EQ(item->id, std::to_string(event.seq));
    return event;
  }

  // Events up to and including `last`; fewer when the stream ends first.
  std::vector<Event> readThrough(std::uint64_t last) {
    std::vector<Event> events;
    // Reading stops once an event's seq equals last, whatever its type. The snapshot clause keeps
    // the loop going only past a snapshot whose seq is above last. A stream that ends early
    // returns what was read.
    while (events.empty() || events.back().seq < last || events.back().type == "snapshot") {
      auto event = next();
      if (!event) break;
      events.push_back(std::move(*event));
      if (events.back().seq == last && events.back().type != "snapshot") break;
      if (events.back().seq == last && events.back().type == "snapshot") break;
    }
    return events;
  }

  WebSocketClient* ws() { return m_ws.get(); }
  SseClient* sse() { return m_sse.get(); }

 private:
  Subscriber() = default;
  std::unique_ptr<WebSocketClient> m_ws;
  std::unique_ptr<SseClient> m_sse;
};

// Checks a subscriber's events: a snapshot as of N (reflecting N events)
// then N+1, N+2... or, resumed after `since`, since+1, since+2...; nothing
// missed or repeated.
void expectContiguous(const std::vector<Event>& events, std::optional<std::uint64_t> resumedAfter = std::nullopt) {
  // ASSERT in a void function returns early, so the loop below never runs on an empty list.
  ASSERT_FALSE(events.empty());
  std::size_t first = 0;
  std::uint64_t expected;
  // A snapshot at seq 2 must carry "applied" "2", and the next event must then be 3.
  if (events.front().type == "snapshot") {
    EXPECT_EQ(events.front().applied, std::to_string(events.front().seq));
    expected = events.front().seq + 1;
    first = 1;
  } else {
    // Without a snapshot, the caller must say where the stream resumed: resumed after 7, the first
    // event must be 8.
    ASSERT_TRUE(resumedAfter.has_value()) << "no snapshot: " << events.front().text;
    expected = *resumedAfter + 1;
  }
  for (std::size_t i = first; i < events.size(); ++i) {
    ASSERT_EQ(events[i].seq, expected) << "missed or repeated at " << i;
    EXPECT_NE(events[i].type, "snapshot");
    ++expected;
  }
}

TEST(EventStream, SnapshotThenLiveOverWebSocketAndSse) {
  StreamUnderTest stream;
  stream.publish("order", R"({"id":"A"})");
  stream.publish("trade", R"({"id":"T"})");
  auto ws = Subscriber::webSocket(stream.port(), "/events");
  auto sse = Subscriber::sse(stream.port(), "/events");

  for (Subscriber* subscriber : {ws.get(), sse.get()}) {
    const auto snapshot = subscriber->next();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->type, "snapshot");
    EXPECT_EQ(snapshot->seq, 2u);
    EXPECT_EQ(snapshot->applied, "2");
  }
  // Seq 3 is published only once the hub counts both subscribers, so both receive it live.
  ASSERT_TRUE(eventually([&] { return stream.hub().subscribers() == 2; }));
  stream.publish("position", R"({"symbol":"00700"})");
  const auto viaWs = ws->next();
  const auto viaSse = sse->next();
  ASSERT_TRUE(viaWs && viaSse);
  EXPECT_EQ(viaWs->seq, 3u);
  EXPECT_EQ(viaWs->type, "position");
  EXPECT_EQ(viaWs->text, viaSse->text);  // the one serialised text

  // Line breaks between JSON tokens: SSE carries each line as a data line
  // (the client joins them with LF), WebSocket the text as it is.
  stream.publish("order", "{\"a\":1,\r\n\"b\":\r2,\n\"c\":\n\n4}");
  for (Subscriber* subscriber : {ws.get(), sse.get()}) {
    const auto event = subscriber->next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->seq, 4u);
    JsonDoc doc;
    ASSERT_TRUE(doc.parse(event->text)) << event->text;
    EXPECT_EQ(doc.getString("data.b"), "2");
    EXPECT_EQ(doc.getString("data.c"), "4") << event->text;
  }

  // Leaving, either way, is noticed without an event to write.
  ws->ws()->close();
  // shutdown() ends the SSE connection without a close message, unlike the WebSocket close()
  // above.
  sse->sse()->shutdown();
  EXPECT_TRUE(eventually([&] { return stream.hub().subscribers() == 0; }));
}

TEST(EventStream, NothingMissedOrRepeatedWhileJoiningDuringPublishing) {
  StreamUnderTest stream;
  std::atomic<bool> publishing{true};
  std::thread publisher([&] {
    for (int n = 0; publishing; ++n) {
      stream.publish("order", "{\"n\":" + std::to_string(n) + "}");
      if (n % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // pace, not sync
    }
  });
  struct Joined {
    std::unique_ptr<Subscriber> subscriber;
    std::optional<std::uint64_t> since;
  };
  std::vector<Joined> joined;
  for (int i = 0; i < 8; ++i) {
    // Even i join over WebSocket and odd i over SSE. i = 1 and 5 resume by the Last-Event-ID
    // header (SSE), and i = 2 and 6 resume by ?since (WebSocket). i = 0, 3, 4 and 7 start from a
    // snapshot.
    const bool ws = i % 2 == 0;
    std::optional<std::uint64_t> since;
    std::string target = "/events";
    Headers headers;
    const std::uint64_t last = stream.hub().lastSeq();
    // The last > 20 guard keeps last - 20 from wrapping below zero. Otherwise since stays empty,
    // and expectContiguous then requires a snapshot first.
    if (i % 4 == 1 && last > 20) {
      since = last - 20;  // kept
      headers.emplace_back("Last-Event-ID", std::to_string(*since));
    } else if (i % 4 == 2 && last > 20) {
      since = last - 20;
      target += "?since=" + std::to_string(*since);
    }
    joined.push_back({ws ? Subscriber::webSocket(stream.port(), target, headers)
                         : Subscriber::sse(stream.port(), target, headers),
                      since});
  }
  // The results are kept in variables and asserted only after the publisher has been joined. A
  // failing ASSERT that returned with the thread still joinable would end the process through
  // std::terminate.
  const bool allIn = eventually([&] { return stream.hub().subscribers() == 8; });
  const std::uint64_t allJoined = stream.hub().lastSeq();
  // At least 200 more events after the last join, so every subscriber gets live traffic, not only
  // its start.
  const bool flowedOn = allIn && eventually([&] { return stream.hub().lastSeq() > allJoined + 200; });
  publishing = false;
  publisher.join();
  ASSERT_TRUE(allIn);
  ASSERT_TRUE(flowedOn);
  // Read after the join, so this is the final seq, and every subscriber must end exactly there.
  const std::uint64_t last = stream.hub().lastSeq();
  EXPECT_GT(last, 0u);

  for (std::size_t i = 0; i < joined.size(); ++i) {
    SCOPED_TRACE(i);
    const auto events = joined[i].subscriber->readThrough(last);
    expectContiguous(events, joined[i].since);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().seq, last);
  }
  // No subscriber was dropped, so a gap could not come from a drop.
  EXPECT_EQ(stream.hub().droppedSubscribers(), 0u);
}

TEST(EventStream, ResumesInsideTheHistoryAndSnapshotsOutsideIt) {
  // History of 5: after ten publishes, seqs 6 to 10 are kept.
  StreamUnderTest stream({}, 5);
  for (int i = 0; i < 10; ++i) stream.publish();  // 6..10 kept
  struct Case {
    const char* name;
    bool ws;
    std::string target;
    Headers headers;
    std::vector<std::uint64_t> expected;  // a snapshot shows as its seq
    bool snapshot;
  };
  // since=7 is kept and replays 8 to 10, then live 11. since=2 and since=99 fall outside, so they
  // get a snapshot at 10, then 11. since=5 replays 6 onward, but since=4 would need 5, which is
  // gone. A valid Last-Event-ID of 9 takes precedence over since=2.
  const Case cases[] = {
      {"ws since kept", true, "/events?since=7", {}, {8, 9, 10, 11}, false},
      {"ws since the last", true, "/events?since=10", {}, {11}, false},
      {"ws since gone", true, "/events?since=2", {}, {10, 11}, true},
      {"ws since ahead", true, "/events?since=99", {}, {10, 11}, true},
      {"sse Last-Event-ID kept", false, "/events", {{"Last-Event-ID", "8"}}, {9, 10, 11}, false},
      {"sse Last-Event-ID wins over since", false, "/events?since=2", {{"Last-Event-ID", "9"}}, {10, 11}, false},
      {"sse since kept", false, "/events?since=5", {}, {6, 7, 8, 9, 10, 11}, false},
      {"sse since gone", false, "/events?since=4", {}, {10, 11}, true},
      {"sse Last-Event-ID not a number", false, "/events", {{"Last-Event-ID", "x"}}, {10, 11}, true},
  };
  std::vector<std::unique_ptr<Subscriber>> subscribers;
  for (const Case& c : cases) {
    subscribers.push_back(c.ws ? Subscriber::webSocket(stream.port(), c.target, c.headers)
                               : Subscriber::sse(stream.port(), c.target, c.headers));
  }
  // Seq 11 is published only after all nine cases are counted, so each must receive it live.
  ASSERT_TRUE(eventually([&] { return stream.hub().subscribers() == std::size(cases); }));
  stream.publish();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto events = subscribers[i]->readThrough(11);
    std::vector<std::uint64_t> seqs;
    for (const Event& event : events) seqs.push_back(event.seq);
    EXPECT_EQ(seqs, cases[i].expected);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type == "snapshot", cases[i].snapshot);
  }

  // A since that is not a number, is negative or is empty is refused with 400 on both transports.
  // A bad Last-Event-ID instead falls back to a snapshot (see the case list).
  for (const char* bad : {"/events?since=x", "/events?since=-1", "/events?since="}) {
    SseClient sse(stream.port(), bad);
    EXPECT_EQ(sse.header().rfind("HTTP/1.1 400 ", 0), 0u) << bad;
    EXPECT_EQ(upgradeAnswer(stream.port(), bad, {}).rfind("HTTP/1.1 400 ", 0), 0u) << bad;
  }
}

TEST(EventStream, KeepsQuietStreamsAlive) {
  OperatorServerSettings settings;
  // 100 ms keeps the test short; the waits below span several intervals.
  settings.keepAliveInterval = std::chrono::milliseconds(100);
  StreamUnderTest stream(settings);
  auto sse = Subscriber::sse(stream.port(), "/events");
  auto ws = Subscriber::webSocket(stream.port(), "/events");
  ASSERT_TRUE(ws->next());  // the snapshots
  ASSERT_TRUE(sse->next());

  // The client answers the pings while it reads (a peer that does not is
  // closed after two intervals): the connection outlives many intervals,
  // and the next event still arrives.
  std::optional<Event> received;
  // next() blocks until an event arrives, so the WebSocket read runs on its own thread while the
  // main thread checks the SSE side.
  std::thread reader([&] { received = ws->next(); });

  // A keep-alive shows on SSE as a comment line; the data keeps the space after the colon.
  const auto comment = sse->sse()->next();
  ASSERT_TRUE(comment);
  EXPECT_TRUE(comment->comment);
  EXPECT_EQ(comment->data, " keep-alive");

  // Four pings seen means the connection stayed open at least twice as long as the two-interval
  // limit.
  EXPECT_TRUE(eventually([&] { return ws->ws()->pings() >= 4; }));
  stream.publish("session", R"({"status":"ready"})");
  reader.join();
  ASSERT_TRUE(received) << ws->ws()->error().message();
  EXPECT_EQ(received->type, "session");
}

// Publishes in rounds the fast subscriber keeps up with, until the slow one
// (which never reads) is dropped. Returns the last seq published.
std::uint64_t publishUntilDropped(StreamUnderTest& stream, std::atomic<std::uint64_t>& fastSeen) {
  // About 2 KB per event, so a round of eight is about 16 KB against a 64 KiB queue.
  const std::string data = "{\"pad\":\"" + std::string(2000, 'p') + "\"}";
  std::uint64_t last = 0;
  // 100000 rounds bound the loop if no subscriber is ever dropped.
  for (int round = 0; round < 100000 && stream.hub().droppedSubscribers() == 0; ++round) {
    for (int i = 0; i < 8; ++i) last = stream.publish("order", data);
    // The fast reader catches up each round, so its queue never fills, and only the slow one can
    // be dropped.
    EXPECT_TRUE(eventually([&] { return fastSeen.load() == last; }));
  }
  return last;
}

TEST(EventStream, SlowWebSocketSubscriberIsClosedWith1008) {
  OperatorServerSettings settings;
  settings.subscriberQueueBytes = 64 * 1024;
  StreamUnderTest stream(settings);
  // A 4 KiB receive buffer and no reads let the server's queue for this connection grow.
  auto slow = Subscriber::webSocket(stream.port(), "/events", {}, 4096);
  auto fast = Subscriber::webSocket(stream.port(), "/events");
  ASSERT_TRUE(eventually([&] { return stream.hub().subscribers() == 2; }));
  std::atomic<std::uint64_t> fastSeen{0};
  // The maximum value means no stop yet: the reader keeps reading until a seq is set here.
  std::atomic<std::uint64_t> stopAt{~std::uint64_t{0}};
  std::vector<Event> fastEvents;
  std::thread reader([&] {
    while (auto event = fast->next()) {
      fastEvents.push_back(*event);
      fastSeen = event->seq;
      if (event->seq == stopAt) break;
    }
  });

  const std::uint64_t last = publishUntilDropped(stream, fastSeen);
  // Exactly one drop, and it is the slow subscriber: the fast one is still counted.
  EXPECT_EQ(stream.hub().droppedSubscribers(), 1u);
  EXPECT_EQ(stream.hub().subscribers(), 1u);

  // What reached the slow one is whole and in order, then the close.
  std::vector<Event> slowEvents;
  while (auto event = slow->next()) slowEvents.push_back(*event);
  // No resumedAfter is given, so the slow stream must open with its snapshot.
  expectContiguous(slowEvents);
  EXPECT_LT(slowEvents.back().seq, last);
  EXPECT_EQ(slow->ws()->closeCode(), 1008);
  EXPECT_EQ(slow->ws()->closeReason(), "fell behind the event stream");

  // The fast one goes on.
  stopAt = stream.hub().lastSeq() + 1;
  const std::uint64_t after = stream.publish();
  reader.join();
  expectContiguous(fastEvents);
  EXPECT_EQ(fastEvents.back().seq, after);
}

TEST(EventStream, SlowSseSubscriberIsCut) {
  OperatorServerSettings settings;
  settings.subscriberQueueBytes = 64 * 1024;
  StreamUnderTest stream(settings);
  auto slow = Subscriber::sse(stream.port(), "/events", {}, 4096);
  auto fast = Subscriber::sse(stream.port(), "/events");
  ASSERT_TRUE(eventually([&] { return stream.hub().subscribers() == 2; }));
  std::atomic<std::uint64_t> fastSeen{0};
  std::thread reader([&] {
    while (auto event = fast->next()) fastSeen = event->seq;
  });

  const std::uint64_t last = publishUntilDropped(stream, fastSeen);
  EXPECT_EQ(stream.hub().droppedSubscribers(), 1u);

  std::vector<Event> slowEvents;
  while (auto event = slow->next()) slowEvents.push_back(*event);
  expectContiguous(slowEvents);
  EXPECT_LT(slowEvents.back().seq, last);

  // Shutting the fast client's socket makes next() return nothing, which ends the reader's loop.
  fast->sse()->shutdown();
  reader.join();
}

TEST(EventStream, InvalidUtf8BecomesTheReplacementCharacter) {
  StreamUnderTest stream;
  auto ws = Subscriber::webSocket(stream.port(), "/events");
  auto sse = Subscriber::sse(stream.port(), "/events");
  // Each snapshot is consumed first, so the next event read is the published one.
  ASSERT_TRUE(ws->next() && sse->next());
  ASSERT_TRUE(eventually([&] { return stream.hub().subscribers() == 2; }));
  // A GBK text from the front, and a stray byte.
  stream.publish("rejected_order", "{\"error_msg\":\"\xD6\xD0\xCE\xC4 x\x80y\"}");
  // expected has one replacement sequence per invalid byte: four for the first four bytes and one
  // for the stray byte between x and y.
  const std::string expected = "\"error_msg\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD x\xEF\xBF\xBDy\"";
  // Beast's client fails the connection on invalid UTF-8 in a text message.
  for (Subscriber* subscriber : {ws.get(), sse.get()}) {
    const auto event = subscriber->next();
    ASSERT_TRUE(event);
    EXPECT_NE(event->text.find(expected), std::string::npos) << event->text;
  }
}

TEST(EventStream, TheStreamNeedsTheToken) {
  OperatorServerSettings settings;
  settings.token = "s3cret";
  StreamUnderTest stream(settings);
  // No token on the upgrade and a wrong ?token on SSE are both refused with 401.
  EXPECT_EQ(upgradeAnswer(stream.port(), "/events", {}).rfind("HTTP/1.1 401 ", 0), 0u);
  EXPECT_EQ(SseClient(stream.port(), "/events?token=nope").header().rfind("HTTP/1.1 401 ", 0), 0u);

  // The token is accepted as a query parameter on WebSocket and as a Bearer header on SSE.
  auto ws = Subscriber::webSocket(stream.port(), "/events?token=s3cret");
  auto sse = Subscriber::sse(stream.port(), "/events", {{"Authorization", "Bearer s3cret"}});
  for (Subscriber* subscriber : {ws.get(), sse.get()}) {
    const auto snapshot = subscriber->next();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->type, "snapshot");
  }
}

// The peer's pings are answered in between the events, and its close after
// them: Beast's frames and the session's share the socket without mixing.
TEST(EventStream, PongsAndTheCloseKeepTheirPlaceAmongEvents) {
  StreamUnderTest stream;
  auto ws = Subscriber::webSocket(stream.port(), "/events");
  ASSERT_TRUE(ws->next());
  // The snapshot at 443 came from an empty hub, so the events read later start at seq 1.
  ASSERT_TRUE(eventually([&] { return stream.hub().subscribers() == 1; }));
  std::vector<Event> events;
  for (int i = 1; i <= 50; ++i) {
    ws->ws()->ping();
    // A pong shows only while a message is read: events until it came.
    for (int round = 0; round < 1000 && ws->ws()->pongs() < i; ++round) {
      std::uint64_t last = 0;
      // Five events per round give the client messages to read, during which a pong can show.
      for (int k = 0; k < 5; ++k) last = stream.publish();
      const auto more = ws->readThrough(last);
      ASSERT_FALSE(more.empty());
      events.insert(events.end(), more.begin(), more.end());
    }
  }
  EXPECT_EQ(ws->ws()->pongs(), 50);
  // resumedAfter 0 makes seq 1 the expected first event, since the snapshot was not collected.
  expectContiguous(events, 0);
  ws->ws()->close();
  // The close must end without an error, showing that the close frame did not get mixed into event
  // frames.
  EXPECT_FALSE(ws->ws()->error());
  EXPECT_TRUE(eventually([&] { return stream.hub().subscribers() == 0; }));
}

}  // namespace
}  // namespace Veko::Gateway
