#pragma once
// Writes the outcomes of journalled requests on a thread of its own, in the
// order they were handed in, so that no client waits for an outcome's disk
// write: a request is journalled before it is sent (that write is on the
// order's path and must be), its answer is journalled as it comes, behind
// the answer.
//
// What a crash can lose is the last outcomes, never a request: after a
// restart an id whose outcome was lost is unknown until the front shows the
// order, as for an id whose answer never came.

#include "RestAPI/OrderJournal.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace Veko::Gateway {

class JournalOutcomeWriter {
 public:
  explicit JournalOutcomeWriter(OrderJournal& journal);
  // Writes what is queued, then stops.
  ~JournalOutcomeWriter();
  JournalOutcomeWriter(const JournalOutcomeWriter&) = delete;
  JournalOutcomeWriter& operator=(const JournalOutcomeWriter&) = delete;

  // Any thread; returns at once.
  void write(std::int64_t key, JournalOutcome outcome);
  // Waits until everything handed in so far is written (a reader of the
  // journal wants to see the answers it has been given).
  void flush();

 private:
  void run();

  OrderJournal& m_journal;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::pair<std::int64_t, JournalOutcome>> m_queue;
  std::uint64_t m_queued = 0;   // handed in so far
  std::uint64_t m_written = 0;  // written so far
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace Veko::Gateway
