// The order journal's cost on the order path: recordRequest alone (what
// runs before an order is sent) and recordRequest + recordOutcome (the whole
// life of a simple order), with sync NORMAL and FULL. Besides the mean,
// each reports the p50 and p99 of single calls (p50_us, p99_us). The budget
// is 100 microseconds of p50 on the insert path. Load is the start-up read
// of a large journal.
//
// The journal lives in a fresh directory under $JOURNAL_BENCH_DIR (default
// /tmp). On tmpfs FULL costs no more than NORMAL; measure on the disk the
// gateway writes to.
//
//   journal_bench --benchmark_filter=RecordRequest/

#include "RestAPI/OrderJournal.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Veko::Gateway;

class BenchDir {
 public:
  BenchDir() {
    const char* base = std::getenv("JOURNAL_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/journal-bench-XXXXXX";
    m_path = ::mkdtemp(pattern.data());
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string file() const { return m_path + "/orders.db"; }

 private:
  std::string m_path;
};

JournalRequest orderRequest(long long n) {
  JournalRequest request;
  request.clientOrderId = "BENCH-" + std::to_string(n);
  request.account = "DEMO001";
  // About the size of a canonicalised POST /orders body.
  request.fieldsJson = R"({"client_order_id":")" + request.clientOrderId +
                       R"(","symbol":"600000","exchange":"SH","side":"buy","type":"limit","qty":100,)"
                       R"("price":12.5,"open_close":"open","time_in_force":"day"})";
  request.frontRequestId = n;
  request.received = std::chrono::system_clock::now();
  return request;
}

JournalOutcome acceptedOutcome(long long n) {
  JournalOutcome outcome;
  outcome.time = std::chrono::system_clock::now();
  outcome.state = JournalState::Accepted;
  outcome.orderId = std::to_string(900000 + n);
  outcome.httpStatus = 201;
  outcome.httpBody = R"({"client_order_id":"BENCH-)" + std::to_string(n) +
                     R"(","state":"accepted","order_id":")" + std::to_string(900000 + n) + R"("})";
  return outcome;
}

double percentile(std::vector<double>& samples, double fraction) {
  if (samples.empty()) return 0;
  const auto at =
      samples.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), at, samples.end());
  return *at;
}

// range(0): 0 NORMAL, 1 FULL; range(1): 1 to record the outcome too.
void journalWrites(benchmark::State& state) {
  BenchDir dir;
  OrderJournalSettings settings;
  settings.sync = state.range(0) == 1 ? JournalSync::Full : JournalSync::Normal;
  JournalResult result;
  auto journal = OrderJournal::open(dir.file(), settings, result);
  if (!journal) {
    state.SkipWithError(result.detail.c_str());
    return;
  }
  const bool withOutcome = state.range(1) == 1;
  std::vector<double> micros;
  long long n = 0;
  for (auto _ : state) {
    // Building the values is the API's work, not the journal's.
    const JournalRequest request = orderRequest(n);
    const JournalOutcome outcome = acceptedOutcome(n);
    const auto start = std::chrono::steady_clock::now();
    result = journal->recordRequest(request);
    if (result.ok() && withOutcome) result = journal->recordOutcome(result.key, outcome);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!result.ok()) {
      state.SkipWithError(result.detail.c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
    ++n;
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}

BENCHMARK(journalWrites)
    ->Name("RecordRequest")
    ->ArgNames({"full", "outcome"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(journalWrites)
    ->Name("RecordRequestAndOutcome")
    ->ArgNames({"full", "outcome"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// load() of a desk's journal at start: range(0) requests, each answered.
void journalLoad(benchmark::State& state) {
  BenchDir dir;
  JournalResult result;
  auto journal = OrderJournal::open(dir.file(), {}, result);
  for (long long n = 0; journal && result.ok() && n < state.range(0); ++n) {
    result = journal->recordRequest(orderRequest(n));
    if (result.ok()) result = journal->recordOutcome(result.key, acceptedOutcome(n));
  }
  if (!result.ok()) {
    state.SkipWithError(result.detail.c_str());
    return;
  }
  for (auto _ : state) {
    long long entries = 0;
    result = journal->load([&](const JournalEntry&) { ++entries; });
    if (!result.ok() || entries != state.range(0)) state.SkipWithError("load lost entries");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(journalLoad)->Name("Load")->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
