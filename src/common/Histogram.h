#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace Veko::Base::Common {

// Counts observations into buckets fixed at registration, from any thread,
// without a lock. Owned by a MetricsRegistry like Counter.
//
// Buckets hold their own counts (not cumulative) so that an observation
// touches one of them; the cumulative form and the count are computed at
// scrape time from the same reads, so the "+Inf" bucket always equals the
// count. The sum is a separate atomic: a scrape that races observations
// may show a sum that is ahead of or behind the count by those few.
class Histogram {
 public:
  // `bounds`: inclusive upper bounds of the finite buckets, finite and
  // strictly increasing (see validBounds); the "+Inf" bucket is implied.
  explicit Histogram(std::shared_ptr<const std::vector<double>> bounds);
  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;

  // NaN lands in the "+Inf" bucket and makes the sum NaN, as a Prometheus
  // client does: it is shown, not dropped.
  void observe(double value) noexcept;
  template <class Rep, class Period>
  void observe(std::chrono::duration<Rep, Period> elapsed) noexcept {
    observe(std::chrono::duration_cast<std::chrono::duration<double>>(elapsed).count());
  }

  struct Snapshot {
    std::vector<std::uint64_t> cumulative;  // one per bound, then "+Inf"
    double sum = 0;
    std::uint64_t count = 0;
  };
  Snapshot snapshot() const;
  const std::vector<double>& bounds() const noexcept { return *m_bounds; }

  static bool validBounds(const std::vector<double>& bounds);

 private:
  std::shared_ptr<const std::vector<double>> m_bounds;
  std::unique_ptr<std::atomic<std::uint64_t>[]> m_counts;  // bounds().size() + 1
  std::atomic<double> m_sum{0};
};

// Bounds in seconds for request durations, from the ~0.2 ms of an order
// round trip over loopback to the 5 s answer time limit; the 10 s bucket
// separates answers that came just before the limit from time-outs.
const std::vector<double>& requestDurationBuckets();

}  // namespace Veko::Base::Common
