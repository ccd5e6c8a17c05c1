/*
 * A single thread takes outcomes off a mutex-guarded queue in order and writes each to the
 * journal. m_queued and m_written count them so that flush can wait for a snapshot. The destructor
 * sets m_stopping, and the thread returns only once the queue is empty. Both the thread and flush
 * callers wait on m_changed, hence notify_all.
 */
#include "RestAPI/JournalOutcomeWriter.h"

#include "common/Log.h"

namespace Veko::Gateway {

// m_thread is declared last, so run() starts only after the queue and counters are built.
JournalOutcomeWriter::JournalOutcomeWriter(OrderJournal& journal)
    : m_journal(journal), m_thread([this] { run(); }) {}

JournalOutcomeWriter::~JournalOutcomeWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void JournalOutcomeWriter::write(std::int64_t key, JournalOutcome outcome) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.emplace_back(key, std::move(outcome));
    ++m_queued;
  }
  m_changed.notify_all();
}

void JournalOutcomeWriter::flush() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // This is a snapshot: with 5 queued and 3 written, flush waits for two more writes, whatever is
  // queued later.
  const std::uint64_t target = m_queued;
  m_changed.wait(lock, [&] { return m_written >= target; });
}

void JournalOutcomeWriter::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping, and everything written
    auto [key, outcome] = std::move(m_queue.front());
    m_queue.pop_front();
    // Unlocked during the disk write so that write() and flush() callers are not held up.
    lock.unlock();
    const JournalResult result = m_journal.recordOutcome(key, outcome);
    if (!result.ok()) {
      LOG_ERROR_GBK("", "order journal: outcome %s of request %lld not written: %s",
                    std::string(journalStateName(outcome.state)).c_str(), static_cast<long long>(key),
                    result.detail.c_str());
    }
    lock.lock();
    // Counted even when the write failed, so flush never waits forever on a failure.
    ++m_written;
    m_changed.notify_all();
  }
}

}  // namespace Veko::Gateway
