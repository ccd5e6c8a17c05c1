#pragma once
// What crossed one client's link to its server, over every connection it
// made: bytes each way and when the peer was last heard from (heartbeats
// included). Written on the I/O thread, read from anywhere, without a lock.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Veko::Base::Rpc {

class LinkTraffic {
 public:
  void received(std::uint64_t bytes) {
    m_received.fetch_add(bytes, std::memory_order_relaxed);
    m_lastReceived.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  void sent(std::uint64_t bytes) { m_sent.fetch_add(bytes, std::memory_order_relaxed); }

  std::uint64_t bytesReceived() const { return m_received.load(std::memory_order_relaxed); }
  std::uint64_t bytesSent() const { return m_sent.load(std::memory_order_relaxed); }
  // The steady time of the last bytes received; the clock's epoch when none came yet.
  std::chrono::steady_clock::time_point lastReceived() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_lastReceived.load(std::memory_order_relaxed)));
  }
  bool heardFrom() const { return m_lastReceived.load(std::memory_order_relaxed) != kNever; }

 private:
  static constexpr std::chrono::steady_clock::rep kNever = 0;

  std::atomic<std::uint64_t> m_received{0};
  std::atomic<std::uint64_t> m_sent{0};
  std::atomic<std::chrono::steady_clock::rep> m_lastReceived{kNever};
};

}  // namespace Veko::Base::Rpc
