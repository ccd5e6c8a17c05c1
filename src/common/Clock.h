#pragma once
// The time as the gateway's units see it, handed in so that a test can set
// it: wall-clock time for what clients and the front are shown (dates, ages
// in seconds, RFC 3339 texts), steady time for durations and time limits.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace Veko::Base::Common {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual std::chrono::steady_clock::time_point steadyNow() const = 0;
};

// The process's clocks; shared by every unit that is not given another.
std::shared_ptr<const Clock> systemClock();

// A clock that moves only when told to; both times move together.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                           std::chrono::seconds(1800000000)})
      : m_wall(start) {}

  std::chrono::system_clock::time_point now() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wall;
  }
  std::chrono::steady_clock::time_point steadyNow() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steady;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    m_steady += by;
  }
  // Moves the wall clock alone, as a clock step or an NTP correction does.
  void setWall(std::chrono::system_clock::time_point wall) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wall = wall;
  }

 private:
  mutable std::mutex m_mutex;
  std::chrono::system_clock::time_point m_wall;
  std::chrono::steady_clock::time_point m_steady{};
};

// RFC 3339 in UTC with milliseconds: "2026-12-13T01:04:46.123Z".
std::string rfc3339Millis(std::chrono::system_clock::time_point time);

}  // namespace Veko::Base::Common
