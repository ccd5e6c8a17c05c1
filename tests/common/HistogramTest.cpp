/*
 * Checks Histogram: the cumulative, inclusive bucket counts, the values that fall outside the
 * bounds, durations converted to seconds, which bounds are accepted, and consistent snapshots
 * taken while several threads observe. Each test builds its own histogram from a shared list of
 * bounds and compares snapshot() against counts worked out by hand.
 */
#include "common/Histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using Veko::Base::Common::Histogram;
using Veko::Base::Common::requestDurationBuckets;

namespace {

// Histogram takes its bounds as a shared pointer to a const vector, and this helper wraps a
// literal list in one.
std::shared_ptr<const std::vector<double>> bounds(std::vector<double> values) {
  return std::make_shared<const std::vector<double>>(std::move(values));
}

}  // namespace

TEST(Histogram, BucketsAreCumulativeAndInclusive) {
  Histogram histogram(bounds({0.001, 0.01, 0.1, 1}));
  // Each value on a bound counts in that bucket ("le" is "less or equal").
  for (double value : {-5.0, 0.0, 0.001, 0.0011, 0.01, 0.05, 0.1, 1.0, 1.5, 1e9}) histogram.observe(value);

  const Histogram::Snapshot snapshot = histogram.snapshot();
  // Cumulative counts: -5, 0 and 0.001 are ≤ 0.001 (3), then 0.0011 and 0.01 (5), then 0.05 and
  // 0.1 (7), then 1.0 (8), and 1.5 and 1e9 only in +Inf (10).
  EXPECT_EQ(snapshot.cumulative, (std::vector<std::uint64_t>{3, 5, 7, 8, 10}));
  EXPECT_EQ(snapshot.count, 10u);
  EXPECT_EQ(snapshot.cumulative.back(), snapshot.count);
  EXPECT_DOUBLE_EQ(snapshot.sum, -5.0 + 0.001 + 0.0011 + 0.01 + 0.05 + 0.1 + 1.0 + 1.5 + 1e9);
}

TEST(Histogram, EdgeValuesAndNoBounds) {
  Histogram histogram(bounds({1}));
  histogram.observe(std::numeric_limits<double>::infinity());
  histogram.observe(-std::numeric_limits<double>::infinity());
  // +Inf fits no bound and lands only in +Inf, while -Inf is ≤ 1, which gives {1, 2}.
  EXPECT_EQ(histogram.snapshot().cumulative, (std::vector<std::uint64_t>{1, 2}));
  histogram.observe(std::nan(""));  // shown in "+Inf" and in the sum, not dropped
  const auto snapshot = histogram.snapshot();
  // NaN compares false with every bound, so it counts only in +Inf and makes the sum NaN.
  EXPECT_EQ(snapshot.cumulative, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_TRUE(std::isnan(snapshot.sum));

  Histogram onlyInf(bounds({}));
  onlyInf.observe(3);
  onlyInf.observe(4);
  // With no bounds the single entry is the +Inf bucket, which holds every observation.
  EXPECT_EQ(onlyInf.snapshot().cumulative, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(onlyInf.snapshot().sum, 7);
}

TEST(Histogram, ObservesDurationsInSeconds) {
  Histogram histogram(bounds(requestDurationBuckets()));
  histogram.observe(std::chrono::microseconds(250));
  histogram.observe(std::chrono::milliseconds(5000));
  histogram.observe(std::chrono::milliseconds(5001));  // a time-out lands above the 5 s bucket
  const auto snapshot = histogram.snapshot();
  const auto& b = histogram.bounds();
  // Maps a bound to its cumulative count; a bound missing from the list would index the trailing
  // +Inf entry.
  const auto at = [&](double bound) {
    return snapshot.cumulative[std::find(b.begin(), b.end(), bound) - b.begin()];
  };
  EXPECT_EQ(at(0.0001), 0u);
  EXPECT_EQ(at(0.00025), 1u);
  EXPECT_EQ(at(5), 2u);
  EXPECT_EQ(at(10), 3u);
  // The observations are 0.00025 s, 5 s (on the bound, so counted in le 5) and 5.001 s, which sum
  // to 10.00125.
  EXPECT_DOUBLE_EQ(snapshot.sum, 10.00125);
}

TEST(Histogram, ValidBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(Histogram::validBounds({}));
  EXPECT_TRUE(Histogram::validBounds({-1, 0, 0.5}));
  EXPECT_TRUE(Histogram::validBounds(requestDurationBuckets()));
  // Bounds must be finite and strictly increasing, so repeated, decreasing, infinite and NaN
  // entries are all refused.
  for (const std::vector<double>& bad : std::vector<std::vector<double>>{
           {1, 1}, {2, 1}, {0, inf}, {-inf, 0}, {std::nan("")}, {0, std::nan(""), 1}}) {
    EXPECT_FALSE(Histogram::validBounds(bad));
  }
}

// Values are binary fractions, so the sum is exact whatever the order of
// the additions; a lost update shows as a wrong total, a race under TSan.
TEST(Histogram, ConcurrentObservationsSumExactly) {
  Histogram histogram(bounds({0.25, 1, 4}));
  constexpr int kThreads = 4;
  constexpr int kRounds = 50000;
  const double values[] = {0.25, 0.5, 2, 8};
  std::atomic<bool> done{false};
  std::thread scraper([&] {
    while (!done.load()) {
      const auto snapshot = histogram.snapshot();
      for (std::size_t i = 1; i < snapshot.cumulative.size(); ++i) {
        // A snapshot taken mid-update must still be monotone and end with the total count.
        ASSERT_LE(snapshot.cumulative[i - 1], snapshot.cumulative[i]);
      }
      ASSERT_EQ(snapshot.cumulative.back(), snapshot.count);
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        for (double value : values) histogram.observe(value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  scraper.join();

  const auto snapshot = histogram.snapshot();
  const std::uint64_t each = kThreads * kRounds;
  // 0.25, 0.5, 2 and 8 fall in the buckets ≤ 0.25, ≤ 1, ≤ 4 and +Inf, one each per round; a round
  // adds 10.75 to the sum.
  EXPECT_EQ(snapshot.cumulative, (std::vector<std::uint64_t>{each, 2 * each, 3 * each, 4 * each}));
  EXPECT_EQ(snapshot.sum, 10.75 * each);
}
