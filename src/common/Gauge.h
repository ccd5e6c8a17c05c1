#pragma once

#include <atomic>

namespace Veko::Base::Common {

// A value that goes up and down, from any thread, without a lock. Owned by
// a MetricsRegistry like Counter. A value that another unit already keeps
// (a queue length, a state) is better read at scrape time through a
// callback than copied here on every change.
class Gauge {
 public:
  Gauge() = default;
  Gauge(const Gauge&) = delete;
  Gauge& operator=(const Gauge&) = delete;

  void set(double value) noexcept { m_value.store(value, std::memory_order_relaxed); }
  void add(double by) noexcept {
    double current = m_value.load(std::memory_order_relaxed);
    while (!m_value.compare_exchange_weak(current, current + by, std::memory_order_relaxed)) {
    }
  }
  void inc() noexcept { add(1); }
  void dec() noexcept { add(-1); }
  double value() const noexcept { return m_value.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<double>::is_always_lock_free, "a gauge must not take a lock");
  std::atomic<double> m_value{0};
};

}  // namespace Veko::Base::Common
