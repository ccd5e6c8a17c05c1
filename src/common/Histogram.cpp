/*
 * Sorts each observation into a per-bucket atomic counter by binary search over bounds shared by
 * all histograms of one family, and adds it to a running sum with a compare-and-swap loop, so
 * observe() never takes a lock. snapshot() turns the per-bucket counts into cumulative totals when
 * it reads them.
 */
#include "common/Histogram.h"

#include <algorithm>
#include <cmath>

namespace Veko::Base::Common {

Histogram::Histogram(std::shared_ptr<const std::vector<double>> bounds)
    : m_bounds(std::move(bounds)), m_counts(new std::atomic<std::uint64_t>[m_bounds->size() + 1]) {
  // The array has one slot per bound plus a last one for "+Inf", and each slot is set to 0 here
  // before any observe().
  for (std::size_t i = 0; i <= m_bounds->size(); ++i) m_counts[i].store(0, std::memory_order_relaxed);
}

void Histogram::observe(double value) noexcept {
  const std::vector<double>& bounds = *m_bounds;
  // "le" is inclusive: a value equal to a bound belongs to that bucket.
  const std::size_t bucket = std::isnan(value)
                                 ? bounds.size()
                                 : static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), value) -
                                                            bounds.begin());
  // With bounds {1, 2, 5}: value 2 gives index 1 (the le="2" bucket), 0.5 gives 0, and 5.1 gives
  // 3, the "+Inf" slot.
  m_counts[bucket].fetch_add(1, std::memory_order_relaxed);
  double current = m_sum.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads `current` with the stored sum, so the loop retries
  // until this addition lands; it can also fail spuriously, which the loop covers.
  while (!m_sum.compare_exchange_weak(current, current + value, std::memory_order_relaxed)) {
  }
}

Histogram::Snapshot Histogram::snapshot() const {
  Snapshot result;
  result.cumulative.reserve(m_bounds->size() + 1);
  // Running total: own counts {3, 0, 2, 1} give cumulative {3, 3, 5, 6} and count 6.
  for (std::size_t i = 0; i <= m_bounds->size(); ++i) {
    result.count += m_counts[i].load(std::memory_order_relaxed);
    result.cumulative.push_back(result.count);
  }
  result.sum = m_sum.load(std::memory_order_relaxed);
  return result;
}

bool Histogram::validBounds(const std::vector<double>& bounds) {
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    if (!std::isfinite(bounds[i])) return false;
    // Equal neighbours fail as well as decreasing ones; an empty or one-element list passes.
    if (i > 0 && !(bounds[i - 1] < bounds[i])) return false;
  }
  return true;
}

const std::vector<double>& requestDurationBuckets() {
  static const std::vector<double> bounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                          0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,     10};
  return bounds;
}

}  // namespace Veko::Base::Common
