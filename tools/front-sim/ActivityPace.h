#pragma once
// When market activity acts: the beats due at a rate since it was switched
// on. The time is handed in, so a test sets it; the simulator's timer asks at
// every tick and makes all beats due by then at once.

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Veko::FrontSim {

class ActivityPace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double kMaxRate = 1e6;

  // Beats from `now` on at `perSecond` (0 or less: none; at most kMaxRate).
  void start(double perSecond, Clock::time_point now) {
    m_rate = perSecond > 0 ? std::min(perSecond, kMaxRate) : 0;
    m_since = now;
    m_taken = 0;
  }

  double rate() const { return m_rate; }

  // The beats due by `now` that no call has taken yet; they count as taken.
  // A backlog beyond one second's worth (a stalled thread) is dropped rather
  // than made up in one burst.
  int take(Clock::time_point now) {
    if (m_rate <= 0 || now <= m_since) return 0;
    const double due = std::floor(std::chrono::duration<double>(now - m_since).count() * m_rate);
    const double most = std::max(1.0, std::ceil(m_rate));
    if (due - m_taken > most) m_taken = due - most;
    const double owed = due - m_taken;
    m_taken = due;
    return static_cast<int>(owed);
  }

 private:
  double m_rate = 0;
  Clock::time_point m_since{};
  // Beats taken since m_since; whole numbers, exact in a double for ages.
  double m_taken = 0;
};

}  // namespace Veko::FrontSim
