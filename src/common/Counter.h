#pragma once

#include <atomic>
#include <cstdint>

namespace Veko::Base::Common {

// A count that only goes up, from any thread, without a lock. Obtained from
// a MetricsRegistry, which owns it: a reference stays valid for the
// registry's lifetime, so a hot path looks it up once and keeps it.
class Counter {
 public:
  Counter() = default;
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  void inc(std::uint64_t by = 1) noexcept { m_value.fetch_add(by, std::memory_order_relaxed); }
  std::uint64_t value() const noexcept { return m_value.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> m_value{0};
};

}  // namespace Veko::Base::Common
