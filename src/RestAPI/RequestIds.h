#pragma once
// Request ids of the requests that expect an answer: order requests and
// account refreshes share one sequence, so that an answer's id names one
// request. Ids stay positive and never meet 0, the id of the login and the
// start-up queries; after the largest int the next id is 1.

#include <atomic>
#include <climits>

namespace Veko::Gateway {

inline int followingRequestId(int last) {
  return last >= 1 && last < INT_MAX ? last + 1 : 1;
}

class RequestIds {
 public:
  // Any thread.
  int next() {
    int last = m_last.load(std::memory_order_relaxed);
    while (!m_last.compare_exchange_weak(last, followingRequestId(last), std::memory_order_relaxed)) {
    }
    return followingRequestId(last);
  }

  // Where the sequence goes on from; for tests of the wrap.
  void restartAfter(int last) { m_last.store(last, std::memory_order_relaxed); }

 private:
  std::atomic<int> m_last{0};
};

}  // namespace Veko::Gateway
