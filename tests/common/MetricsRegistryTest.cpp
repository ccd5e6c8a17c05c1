/*
 * Checks MetricsRegistry's Prometheus text and its rules. registerEveryFeature sets up every
 * metric kind out of name order, and kEveryFeatureText is its expected rendering: families sorted
 * by name, children sorted by label values, HELP text escaped, failing callbacks and childless
 * families left out. Further tests cover finding an existing registration again, refused
 * registrations, the cap on label sets, and concurrent updates during scrapes. The last test
 * checks the same text with the external promtool when it is installed.
 */
#include "common/MetricsRegistry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/ProcessMetrics.h"
#include "common/PrometheusText.h"

using namespace Veko::Base::Common;

namespace {

// Every kind and every rule of the text in one registry, registered out of
// name order. Also what promtool checks below.
void registerEveryFeature(MetricsRegistry& registry) {
  auto& requests = registry.counterFamily("demo_http_requests_total", "HTTP requests answered, by result.",
                                          {"endpoint", "result"});
  requests.withLabels({"/order/insert", "ok"}).inc(3);
  requests.withLabels({"/order/cancel", "timeout"}).inc();
  requests.withLabels({"say \"hi\"\\\n", "invalid"}).inc();      // escaped
  // The expected text matches this value only in its first three bytes, so the rendered label is
  // not a copy of the bytes given.
  requests.withLabels({"\xE4\xBB\xB7\xBC\xDB", "invalid"}).inc();  // UTF-8, then GBK bytes

  registry.counter("demo_reconnects_total", "Reconnections.\nSecond line with a \\ backslash.");
  // 1 << 60 renders as the exact integer 1152921504606846976, not in floating-point notation.
  registry.counter("demo_bytes_total", "Bytes.").inc(std::uint64_t{1} << 60);
  registry.counterCallback("demo_front_bytes_total", "Counted by the transport.", [] { return 1e6; });

  registry.gauge("demo_pending_requests", "Requests waiting.").add(-2.5);
  registry.gaugeCallback("demo_ready", "1 when ready.", [] { return 1.0; });
  // A callback that returns nullopt or throws leaves its metric out of the text entirely, HELP and
  // TYPE included.
  registry.gaugeCallback("demo_unreadable", "Never shown: its read fails.", [] { return std::nullopt; });
  registry.gaugeCallback("demo_throwing", "Never shown: its read throws.",
                         []() -> std::optional<double> { throw std::runtime_error("no"); });
  registry.gaugeCallback("demo_limit", "Unbounded.", [] { return std::numeric_limits<double>::infinity(); });
  auto& cached = registry.gaugeFamily("demo_cached_records", "Records in the caches.", {"kind"});
  cached.addCallback({"trade"}, [] { return 7.0; });
  cached.addCallback({"order"}, [] { return 12.0; });
  // The position child's read fails, so only order and trade appear, in label order.
  cached.addCallback({"position"}, [] { return std::nullopt; });
  registry.gaugeFamily("demo_unused", "A family without children writes nothing.", {"kind"});

  auto& front = registry.histogramFamily("demo_front_request_duration_seconds", "Send to answer.", {"request"},
                                         {0.0005, 0.005, 0.05});
  // 0.0005 sits on the first bound, 0.002 is ≤ 0.005, and 6.0 fits only +Inf: buckets 1, 2, 2, 3,
  // sum 6.0025.
  front.withLabels({"insert"}).observe(0.0005);
  front.withLabels({"insert"}).observe(0.002);
  front.withLabels({"insert"}).observe(6.0);
  // Asking for a child creates it, so the cancel series renders with all-zero buckets.
  front.withLabels({"cancel"});
  registry.histogram("demo_scrape_duration_seconds", "Unlabelled.", {1}).observe(0.25);
}

const char* const kEveryFeatureText =
    "# HELP demo_bytes_total Bytes.\n"
    "# TYPE demo_bytes_total counter\n"
    "demo_bytes_total 1152921504606846976\n"
    "# HELP demo_cached_records Records in the caches.\n"
    "# TYPE demo_cached_records gauge\n"
    "demo_cached_records{kind=\"order\"} 12\n"
    "demo_cached_records{kind=\"trade\"} 7\n"
    "# HELP demo_front_bytes_total Counted by the transport.\n"
    "# TYPE demo_front_bytes_total counter\n"
    "demo_front_bytes_total 1000000\n"
    "# HELP demo_front_request_duration_seconds Send to answer.\n"
    "# TYPE demo_front_request_duration_seconds histogram\n"
    "demo_front_request_duration_seconds_bucket{request=\"cancel\",le=\"0.0005\"} 0\n"
    "demo_front_request_duration_seconds_bucket{request=\"cancel\",le=\"0.005\"} 0\n"
    "demo_front_request_duration_seconds_bucket{request=\"cancel\",le=\"0.05\"} 0\n"
    "demo_front_request_duration_seconds_bucket{request=\"cancel\",le=\"+Inf\"} 0\n"
    "demo_front_request_duration_seconds_sum{request=\"cancel\"} 0\n"
    "demo_front_request_duration_seconds_count{request=\"cancel\"} 0\n"
    "demo_front_request_duration_seconds_bucket{request=\"insert\",le=\"0.0005\"} 1\n"
    "demo_front_request_duration_seconds_bucket{request=\"insert\",le=\"0.005\"} 2\n"
    "demo_front_request_duration_seconds_bucket{request=\"insert\",le=\"0.05\"} 2\n"
    "demo_front_request_duration_seconds_bucket{request=\"insert\",le=\"+Inf\"} 3\n"
    "demo_front_request_duration_seconds_sum{request=\"insert\"} 6.0025\n"
    "demo_front_request_duration_seconds_count{request=\"insert\"} 3\n"
    "# HELP demo_http_requests_total HTTP requests answered, by result.\n"
    "# TYPE demo_http_requests_total counter\n"
    "demo_http_requests_total{endpoint=\"/order/cancel\",result=\"timeout\"} 1\n"
    "demo_http_requests_total{endpoint=\"/order/insert\",result=\"ok\"} 3\n"
    "demo_http_requests_total{endpoint=\"say \\\"hi\\\"\\\\\\n\",result=\"invalid\"} 1\n"
    "demo_http_requests_total{endpoint=\"\xE4\xBB\xB7\xEF\xBF\xBD\xEF\xBF\xBD\",result=\"invalid\"} 1\n"
    "# HELP demo_limit Unbounded.\n"
    "# TYPE demo_limit gauge\n"
    "demo_limit +Inf\n"
    "# HELP demo_pending_requests Requests waiting.\n"
    "# TYPE demo_pending_requests gauge\n"
    "demo_pending_requests -2.5\n"
    "# HELP demo_ready 1 when ready.\n"
    "# TYPE demo_ready gauge\n"
    "demo_ready 1\n"
    "# HELP demo_reconnects_total Reconnections.\\nSecond line with a \\\\ backslash.\n"
    "# TYPE demo_reconnects_total counter\n"
    "demo_reconnects_total 0\n"
    "# HELP demo_scrape_duration_seconds Unlabelled.\n"
    "# TYPE demo_scrape_duration_seconds histogram\n"
    "demo_scrape_duration_seconds_bucket{le=\"1\"} 1\n"
    "demo_scrape_duration_seconds_bucket{le=\"+Inf\"} 1\n"
    "demo_scrape_duration_seconds_sum 0.25\n"
    "demo_scrape_duration_seconds_count 1\n";

}  // namespace

TEST(MetricsRegistry, RendersEveryKindInNameOrder) {
  MetricsRegistry registry;
  registerEveryFeature(registry);
  // The expected string also fixes escaping: a newline in HELP becomes \n, a backslash becomes \\,
  // and a quote in a label becomes \".
  EXPECT_EQ(registry.render(), kEveryFeatureText);
  EXPECT_STREQ(kPrometheusContentType, "text/plain; version=0.0.4; charset=utf-8");
}

TEST(MetricsRegistry, EmptyRegistryRendersNothing) {
  MetricsRegistry registry;
  EXPECT_EQ(registry.render(), "");
}

TEST(MetricsRegistry, SameRegistrationFindsTheSameMetric) {
  MetricsRegistry registry;
  Counter& first = registry.counter("x_total", "X.");
  Counter& again = registry.counter("x_total", "X.");
  // A repeated registration with identical arguments returns a reference to the same metric
  // object.
  EXPECT_EQ(&first, &again);
  auto& family = registry.histogramFamily("h_seconds", "H.", {"a"}, {1, 2});
  EXPECT_EQ(&family, &registry.histogramFamily("h_seconds", "H.", {"a"}, {1, 2}));
  EXPECT_EQ(&family.withLabels({"v"}), &family.withLabels({"v"}));
  EXPECT_NE(&family.withLabels({"v"}), &family.withLabels({"w"}));
}

TEST(MetricsRegistry, RefusesMistakesOfTheCallingCode) {
  MetricsRegistry registry;
  registry.counterFamily("taken_total", "T.", {"a"});
  registry.gauge("g_count", "G.");
  registry.histogram("h_seconds", "H.", {1});
  // Each case must throw std::invalid_argument: for a bad or reserved name, a mismatched
  // re-registration, or a name such as g_count that a histogram named g would emit as a sample.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"bad name", [&] { registry.gauge("bad-name", "B."); }},
      {"counter without _total", [&] { registry.counter("requests", "R."); }},
      {"gauge with _total", [&] { registry.gauge("g_total", "G."); }},
      {"histogram with _total", [&] { registry.histogram("h_total", "H.", {1}); }},
      {"bad label", [&] { registry.counterFamily("l_total", "L.", {"a-b"}); }},
      {"reserved label", [&] { registry.counterFamily("l_total", "L.", {"__name__"}); }},
      {"label twice", [&] { registry.counterFamily("l_total", "L.", {"a", "a"}); }},
      {"le on a histogram", [&] { registry.histogramFamily("l_seconds", "L.", {"le"}, {1}); }},
      {"bounds not increasing", [&] { registry.histogram("b_seconds", "B.", {1, 1}); }},
      {"bound not finite", [&] { registry.histogram("b_seconds", "B.", {std::nan("")}); }},
      {"other kind", [&] { registry.gaugeFamily("h_seconds", "H.", {}); }},
      {"other help", [&] { registry.counterFamily("taken_total", "Other.", {"a"}); }},
      {"other labels", [&] { registry.counterFamily("taken_total", "T.", {"b"}); }},
      {"other bounds", [&] { registry.histogram("h_seconds", "H.", {2}); }},
      {"clash with a histogram's samples", [&] { registry.gauge("h_seconds_sum", "S."); }},
      {"histogram over a gauge", [&] { registry.histogram("g", "G.", {1}); }},
      {"too few label values", [&] { registry.counterFamily("taken_total", "T.", {"a"}).withLabels({}); }},
      {"too many label values", [&] { registry.counterFamily("taken_total", "T.", {"a"}).withLabels({"1", "2"}); }},
      {"empty callback", [&] { registry.gaugeCallback("c", "C.", MetricCallback()); }},
  };
  // The label name on the failure message shows which case failed to throw.
  for (const auto& [what, call] : cases) EXPECT_THROW(call(), std::invalid_argument) << what;

  // A label set is a value or a callback, once.
  auto& family = registry.gaugeFamily("mixed", "M.", {"k"});
  family.withLabels({"value"});
  // A label set takes either a value or a callback, and only once, so the three calls below are
  // refused.
  family.addCallback({"read"}, [] { return 1.0; });
  EXPECT_THROW(family.addCallback({"value"}, [] { return 1.0; }), std::invalid_argument);
  EXPECT_THROW(family.addCallback({"read"}, [] { return 1.0; }), std::invalid_argument);
  EXPECT_THROW(family.withLabels({"read"}), std::invalid_argument);

  // None of the refused registrations left anything behind.
  EXPECT_EQ(registry.render(),
            "# HELP g_count G.\n# TYPE g_count gauge\ng_count 0\n"
            "# HELP h_seconds H.\n# TYPE h_seconds histogram\nh_seconds_bucket{le=\"1\"} 0\n"
            "h_seconds_bucket{le=\"+Inf\"} 0\nh_seconds_sum 0\nh_seconds_count 0\n"
            "# HELP mixed M.\n# TYPE mixed gauge\nmixed{k=\"read\"} 1\nmixed{k=\"value\"} 0\n");
}

TEST(MetricsRegistry, LabelSetsAreBounded) {
  MetricsRegistry registry;
  auto& family = registry.counterFamily("paths_total", "P.", {"path"});
  const std::size_t limit = CounterFamily::kMaxChildren;
  // limit + 10 distinct sets are requested; only the first limit are kept, and increments on the
  // rest do not appear in the text.
  for (std::size_t i = 0; i < limit + 10; ++i) family.withLabels({"/p" + std::to_string(i)}).inc();
  family.withLabels({"/p0"}).inc();  // a kept set still counts
  const std::string text = registry.render();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // Each kept set renders one line, plus the HELP and TYPE lines.
  EXPECT_EQ(lines, limit + 2);
  // /p0 was incremented once in the loop and once after it, so it shows 2.
  EXPECT_NE(text.find("paths_total{path=\"/p0\"} 2\n"), std::string::npos);
  EXPECT_EQ(text.find("/p" + std::to_string(limit) + "\""), std::string::npos);
}

// Children created and counted from several threads while a scraper
// renders: every increment shows exactly once, and TSan sees no race.
TEST(MetricsRegistry, ConcurrentUpdatesAndScrapes) {
  MetricsRegistry registry;
  auto& requests = registry.counterFamily("r_total", "R.", {"result"});
  Gauge& pending = registry.gauge("pending", "P.");
  auto& durations = registry.histogramFamily("d_seconds", "D.", {"request"}, {0.5, 1});
  std::atomic<int> reads{0};
  // The scraper thread runs this callback on every render, so it must be safe to call from that
  // thread.
  registry.gaugeCallback("read", "R.", [&] { return static_cast<double>(++reads); });

  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  const char* const results[] = {"ok", "invalid", "timeout", "dropped"};
  std::atomic<bool> done{false};
  std::thread scraper([&] {
    while (!done.load()) ASSERT_FALSE(registry.render().empty());
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // (t + i) % 4 cycles through the four results, so each one gets kRounds / 4 increments per
        // thread.
        requests.withLabels({results[(t + i) % 4]}).inc();
        pending.inc();
        // Alternating rounds split the observations evenly between insert and cancel, 40000 each.
        durations.withLabels({i % 2 ? "insert" : "cancel"}).observe(0.5);
        pending.dec();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  scraper.join();

  for (const char* result : results) EXPECT_EQ(requests.withLabels({result}).value(), kThreads * kRounds / 4u);
  EXPECT_EQ(pending.value(), 0);
  for (const char* request : {"insert", "cancel"}) {
    const auto snapshot = durations.withLabels({request}).snapshot();
    EXPECT_EQ(snapshot.count, kThreads * kRounds / 2u);
    // 0.5 equals the lowest bound, so every observation lands in the first bucket, and the sum 0.5
    // × count is exact.
    EXPECT_EQ(snapshot.cumulative.front(), snapshot.count);
    EXPECT_EQ(snapshot.sum, 0.5 * snapshot.count);
  }
}

// What an operator runs against a live gateway: `promtool check metrics`
// parses the text and lints names, units, HELP and types.
TEST(MetricsRegistry, PromtoolAcceptsTheText) {
  // The shell's command -v succeeds only when promtool is on the PATH; otherwise the test is
  // skipped, not failed.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus; scripts/setup installs it)";
  }
  MetricsRegistry registry;
  registerEveryFeature(registry);
  // The process metrics are added so that promtool also lints their names and HELP.
  registerProcessMetrics(registry);
  const std::string text = registry.render();
  ASSERT_NE(text.find("process_resident_memory_bytes "), std::string::npos);

  const Veko::Test::TempDir directory("metrics-promtool");
  ASSERT_FALSE(directory.path().empty());
  const std::string input = directory.file("metrics.txt");
  const std::string output = directory.file("promtool.out");
  std::ofstream(input, std::ios::binary) << text;
  // promtool's output goes to a file, so a lint warning shows up as non-empty output even when the
  // exit status is 0.
  const int status = std::system(("promtool check metrics < " + input + " > " + output + " 2>&1").c_str());
  std::stringstream report;
  report << std::ifstream(output).rdbuf();

  EXPECT_EQ(status, 0) << report.str() << "\n--- text ---\n" << text;
  EXPECT_EQ(report.str(), "") << text;
}
