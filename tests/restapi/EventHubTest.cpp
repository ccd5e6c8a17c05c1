/*
 * Tests EventHub, which numbers published events from one and renders each into one shared JSON
 * text holding seq, type, time and data. A subscriber that joins with a since value inside the
 * kept history gets the events after it. Otherwise it gets a snapshot carrying the last seq, built
 * by the SnapshotData callback, followed by live events. RecordingSubscriber stands in for a
 * session: it counts drain requests and pulls batches itself. Further tests cover the
 * per-subscriber bound, leaving, per-type counts, and ordering under a concurrent publisher.
 */
#include "RestAPI/EventHub.h"

#include "RestAPI/JsonDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Veko::Gateway {
namespace {

using Base::Common::ManualClock;

// A subscriber without a session: the test drains it itself.
class RecordingSubscriber : public EventSubscriber {
 public:
  // The default limit of 1 << 30 is far above anything these tests queue, so only a test that
  // passes a smaller limit can reach the bound.
  explicit RecordingSubscriber(std::size_t limit = 1 << 30) : EventSubscriber(limit) {}

  // Takes batches until one comes back empty. fellBehind stays true once any batch reports it.
  std::vector<StreamEvent> drain() {
    std::vector<StreamEvent> all;
    for (;;) {
      Batch batch = take(1 << 20);
      fellBehind = fellBehind || batch.fellBehind;
      if (batch.events.empty()) return all;
      for (auto& event : batch.events) all.push_back(std::move(event));
    }
  }
  std::vector<std::uint64_t> drainSeqs() {
    std::vector<std::uint64_t> seqs;
    for (const StreamEvent& event : drain()) seqs.push_back(event.seq);
    return seqs;
  }
  // Exposes the protected endSubscription, so a test can end the subscriber from its own side.
  void end() { endSubscription(); }

  std::atomic<int> drainsScheduled{0};
  bool fellBehind = false;

 private:
  // Counting the hub's drain requests lets a test see how many were asked for.
  void scheduleDrain() override { ++drainsScheduled; }
};

// Parses the event text and returns its type field, and fails the test if the text is not JSON.
std::string typeOf(const StreamEvent& event) {
  JsonDoc doc;
  EXPECT_TRUE(doc.parse(*event.json)) << *event.json;
  return doc.getString("type");
}

// Ignores the seq the hub passes and always returns the same data.
EventHub::SnapshotData snapshotOf(std::string data) {
  return [data](std::uint64_t) { return data; };
}

TEST(EventHub, EventsAreNumberedFromOneAndSerialisedOnce) {
  auto clock = std::make_shared<ManualClock>();
  // The times in the texts come from this clock. 1234 ms gives the fraction .234 for the first two
  // events, and one more millisecond gives .235 for the trade.
  clock->advance(std::chrono::milliseconds(1234));
  EventHub hub(10, clock);
  auto subscriber = std::make_shared<RecordingSubscriber>();
  // With no since and nothing published yet, the snapshot has seq 0 and its data inserted
  // unchanged.
  hub.subscribe(std::nullopt, subscriber, snapshotOf(R"({"orders":[]})"));
  EXPECT_EQ(hub.publish("order", R"({"id":"A"})"), 1u);
  clock->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(hub.publish("trade", "[1,2]"), 2u);

  const auto events = subscriber->drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(*events[0].json,
            R"({"seq":0,"type":"snapshot","time":"2027-01-15T08:00:01.234Z","data":{"orders":[]}})");
  EXPECT_EQ(*events[1].json, R"({"seq":1,"type":"order","time":"2027-01-15T08:00:01.234Z","data":{"id":"A"}})");
  EXPECT_EQ(*events[2].json, R"({"seq":2,"type":"trade","time":"2027-01-15T08:00:01.235Z","data":[1,2]})");
  EXPECT_EQ(events[1].seq, 1u);
  EXPECT_EQ(hub.lastSeq(), 2u);

  // Every subscriber shares the one text.
  auto other = std::make_shared<RecordingSubscriber>();
  // since 2 equals the last seq, so this subscriber resumes with no snapshot. The next event is
  // then the first that both subscribers see, and both receive the same shared_ptr text.
  hub.subscribe(2, other, snapshotOf("{}"));
  hub.publish("order", "{}");
  EXPECT_EQ(subscriber->drain().front().json.get(), other->drain().front().json.get());
}

TEST(EventHub, ResumesInsideTheHistoryAndSnapshotsOutsideIt) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> since;
    std::vector<std::uint64_t> expected;  // the snapshot shows as its seq, 5
    bool snapshot;
  };
  // Events 1..5 published, the last three kept.
  const Case cases[] = {
      {"no since", std::nullopt, {5, 6}, true},
      {"the last event", 5, {6}, false},
      {"one behind", 4, {5, 6}, false},
      {"the oldest resumable", 2, {3, 4, 5, 6}, false},
      {"one too old", 1, {5, 6}, true},
      {"from the start, no longer kept", 0, {5, 6}, true},
      {"ahead of the stream", 9, {5, 6}, true},
  };
  // With three kept after five events, seqs 3 to 5 remain. A since of 2 to 5 resumes, since 1
  // would need the lost event 2, and 0 or anything past 5 gets a snapshot as of 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventHub hub(3, std::make_shared<ManualClock>());
    for (int i = 0; i < 5; ++i) hub.publish("order", "{}");
    auto subscriber = std::make_shared<RecordingSubscriber>();
    // The callback writes the seq it receives, so the check below shows the snapshot is taken as
    // of seq 5.
    hub.subscribe(c.since, subscriber, [](std::uint64_t seq) { return R"({"as_of":)" + std::to_string(seq) + "}"; });
    hub.publish("order", "{}");
    const auto events = subscriber->drain();
    std::vector<std::uint64_t> seqs;
    for (const auto& event : events) seqs.push_back(event.seq);
    EXPECT_EQ(seqs, c.expected);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(typeOf(events.front()) == "snapshot", c.snapshot);
    if (c.snapshot) {
      EXPECT_NE(events.front().json->find(R"("data":{"as_of":5})"), std::string::npos);
    }
  }
}

TEST(EventHub, WithoutHistoryOnlyTheCurrentPositionResumes) {
  // History 0 keeps nothing, so only a since equal to the last seq resumes. since 0 before any
  // publish is current, while since 1 after two events gets a snapshot as of 2.
  EventHub hub(0, std::make_shared<ManualClock>());
  auto fresh = std::make_shared<RecordingSubscriber>();
  hub.subscribe(0, fresh, snapshotOf("{}"));
  hub.publish("order", "{}");
  hub.publish("order", "{}");
  auto current = std::make_shared<RecordingSubscriber>();
  auto behind = std::make_shared<RecordingSubscriber>();
  hub.subscribe(2, current, snapshotOf("{}"));
  hub.subscribe(1, behind, snapshotOf("{}"));
  hub.publish("order", "{}");
  EXPECT_EQ(fresh->drainSeqs(), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(current->drainSeqs(), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(behind->drainSeqs(), (std::vector<std::uint64_t>{2, 3}));  // snapshot as of 2, then 3
}

TEST(EventHub, ASubscriberOverItsBoundIsDroppedAndCounted) {
  EventHub hub(100, std::make_shared<ManualClock>());
  // Each event text is over 100 bytes, so about ten unread events pass a 1000-byte bound.
  const std::string data = "{\"pad\":\"" + std::string(100, 'x') + "\"}";
  // The bound counts live events only: a snapshot far above it is taken.
  auto slow = std::make_shared<RecordingSubscriber>(1000);
  auto fast = std::make_shared<RecordingSubscriber>(1000);
  hub.subscribe(std::nullopt, slow, snapshotOf("{\"big\":\"" + std::string(5000, 'y') + "\"}"));
  hub.subscribe(std::nullopt, fast, snapshotOf("{}"));
  EXPECT_EQ(hub.subscribers(), 2u);

  std::vector<std::uint64_t> fastSeqs;
  // fast drains after every publish and stays under its bound. slow never drains and is dropped
  // once its queued events pass 1000 bytes.
  for (int i = 0; i < 20; ++i) {
    hub.publish("order", data);
    for (const StreamEvent& event : fast->drain()) fastSeqs.push_back(event.seq);
  }
  EXPECT_EQ(fastSeqs.size(), 21u);  // the snapshot and all 20
  EXPECT_EQ(hub.droppedSubscribers(), 1u);
  EXPECT_EQ(hub.subscribers(), 1u);
  // The dropped subscriber's queue is left empty, and fellBehind is how it learns of the drop.
  EXPECT_TRUE(slow->drain().empty());
  EXPECT_TRUE(slow->fellBehind);
  EXPECT_FALSE(fast->fellBehind);
}

TEST(EventHub, AsksForOneDrainPerBatch) {
  EventHub hub(100, std::make_shared<ManualClock>());
  auto subscriber = std::make_shared<RecordingSubscriber>();
  hub.subscribe(std::nullopt, subscriber, snapshotOf("{}"));
  // Ten publishes with no drain in between ask for only one drain. After draining, the next
  // publish asks again.
  for (int i = 0; i < 10; ++i) hub.publish("order", "{}");
  EXPECT_EQ(subscriber->drainsScheduled, 1);
  EXPECT_EQ(subscriber->drain().size(), 11u);
  hub.publish("order", "{}");
  EXPECT_EQ(subscriber->drainsScheduled, 2);
}

TEST(EventHub, ForgetsSubscribersThatLeave) {
  EventHub hub(100, std::make_shared<ManualClock>());
  auto leaving = std::make_shared<RecordingSubscriber>();
  auto ended = std::make_shared<RecordingSubscriber>();
  auto staying = std::make_shared<RecordingSubscriber>();
  for (const auto& subscriber : {leaving, ended, staying}) hub.subscribe(std::nullopt, subscriber, snapshotOf("{}"));
  EXPECT_EQ(hub.subscribers(), 3u);
  // unsubscribe removes a subscriber at once. The ended one still counts until the next publish,
  // which removes it without counting it as dropped.
  hub.unsubscribe(leaving.get());
  ended->end();
  EXPECT_EQ(hub.subscribers(), 2u);
  hub.publish("order", "{}");
  EXPECT_EQ(hub.subscribers(), 1u);
  EXPECT_EQ(hub.droppedSubscribers(), 0u);
  // leaving received only the snapshot it was given before it left.
  EXPECT_EQ(leaving->drain().size(), 1u);  // the snapshot only
  EXPECT_EQ(staying->drain().size(), 2u);
  // A use_count of 1 shows the hub no longer holds a reference to either subscriber.
  EXPECT_EQ(leaving.use_count(), 1);
  EXPECT_EQ(ended.use_count(), 1);
}

TEST(EventHub, CountsEventsPerType) {
  EventHub hub(10, std::make_shared<ManualClock>());
  hub.publish("order", "{}");
  hub.publish("trade", "{}");
  hub.publish("order", "{}");
  using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(hub.publishedByType(), (Counts{{"order", 2}, {"trade", 1}}));
  // These 40 types make 42 in all. The result keeps 31 by name in the order first published, so
  // type28 sits at index 30, and the last eleven, each published once, are summed as other.
  for (int i = 0; i < 40; ++i) hub.publish("type" + std::to_string(i), "{}");
  const Counts counts = hub.publishedByType();
  // 31 types by name, the eleven after them together.
  ASSERT_EQ(counts.size(), 32u);
  EXPECT_EQ(counts[30].first, "type28");
  EXPECT_EQ(counts.back(), (std::pair<std::string, std::uint64_t>{"other", 11}));
}

// The producer's lock orders publishing and joining: whenever a subscriber
// joins, it gets the state as of some N and then exactly N+1, N+2...
TEST(EventHub, SnapshotThenLiveHoldsWhilePublishing) {
  EventHub hub(50, std::make_shared<ManualClock>());
  std::mutex producer;
  std::uint64_t state = 0;  // what the snapshot shows: the events applied
  std::atomic<bool> publishing{true};
  std::thread publisher([&] {
    while (publishing) {
      std::lock_guard<std::mutex> lock(producer);
      ++state;
      hub.publish("order", "{\"n\":" + std::to_string(state) + "}");
    }
  });

  // Joining starts once events flow, and they flow on after the last join.
  while (hub.lastSeq() < 100) std::this_thread::yield();
  std::vector<std::shared_ptr<RecordingSubscriber>> subscribers;
  std::vector<std::optional<std::uint64_t>> sinces;
  for (int i = 0; i < 60; ++i) {
    std::optional<std::uint64_t> since;
    // since is read without the lock, so the publisher can move ahead before subscribe runs.
    // Twenty back usually stays within the 50 kept, while a hundred back is always outside them.
    if (i % 3 == 1) since = hub.lastSeq() - 20;  // usually still kept
    if (i % 3 == 2) since = hub.lastSeq() - 100;  // gone
    auto subscriber = std::make_shared<RecordingSubscriber>();
    {
      std::lock_guard<std::mutex> lock(producer);
      // Holding the producer lock keeps state and the hub's last seq equal while the snapshot is
      // built, which the data.n check below relies on.
      hub.subscribe(since, subscriber, [&state](std::uint64_t) { return "{\"n\":" + std::to_string(state) + "}"; });
    }
    subscribers.push_back(subscriber);
    sinces.push_back(since);
    std::this_thread::yield();
  }
  const std::uint64_t allJoined = hub.lastSeq();
  while (hub.lastSeq() < allJoined + 100) std::this_thread::yield();
  publishing = false;
  publisher.join();

  const std::uint64_t last = hub.lastSeq();
  for (std::size_t i = 0; i < subscribers.size(); ++i) {
    SCOPED_TRACE(i);
    const auto events = subscribers[i]->drain();
    ASSERT_FALSE(events.empty());
    // A snapshot must show n equal to its own seq, and a resumed stream must start right after
    // since. Either way, the remaining events must run consecutively up to the last published seq.
    std::uint64_t expected = events.front().seq;
    if (typeOf(events.front()) == "snapshot") {
      JsonDoc doc;
      ASSERT_TRUE(doc.parse(*events.front().json));
      EXPECT_EQ(doc.getString("data.n"), std::to_string(events.front().seq));
      ++expected;
    } else {
      ASSERT_TRUE(sinces[i].has_value());
      EXPECT_EQ(events.front().seq, *sinces[i] + 1);
    }
    for (std::size_t k = typeOf(events.front()) == "snapshot" ? 1 : 0; k < events.size(); ++k) {
      ASSERT_EQ(events[k].seq, expected) << "missed or repeated";
      ++expected;
    }
    EXPECT_EQ(expected - 1, last);
  }
}

}  // namespace
}  // namespace Veko::Gateway
