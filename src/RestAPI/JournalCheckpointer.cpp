#include "RestAPI/JournalCheckpointer.h"

#include "common/Log.h"

#include <sqlite3.h>

namespace Veko::Gateway {

JournalCheckpointer::~JournalCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

int JournalCheckpointer::start(const std::string& path) {
  const int rc = m_connection.open(path, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) return rc;
  m_thread = std::thread([this] { run(); });
  return SQLITE_OK;
}

int JournalCheckpointer::walHook(void* checkpointer, sqlite3* writer, const char* database, int frames) {
  if (frames < kFrames) return SQLITE_OK;
  auto* self = static_cast<JournalCheckpointer*>(checkpointer);
  {
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_requested = true;
  }
  self->m_wake.notify_one();
  // Busy while the thread checkpoints: the next commit tries again. The
  // result is ignored: an error returned here would report the commit,
  // which did happen, as failed.
  if (frames >= kWriterFrames) {
    sqlite3_wal_checkpoint_v2(writer, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

std::uint64_t JournalCheckpointer::runs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_runs;
}

void JournalCheckpointer::run() {
  bool failing = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_requested || m_stopping; });
      if (m_stopping) return;
      m_requested = false;
    }
    int walFrames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                             &walFrames, &copied);
    // Once per run of failures: the WAL only grows meanwhile, and the
    // writes themselves report a disk that is really in trouble.
    if (rc != SQLITE_OK && !failing) {
      LOG_WARN("", "order journal checkpoint failed, the WAL keeps growing: %s",
               m_connection.errorText().c_str());
    } else if (rc == SQLITE_OK && failing) {
      LOG_INFO("", "order journal checkpoints again (%d of %d WAL pages copied)", copied, walFrames);
    }
    failing = rc != SQLITE_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_runs;
  }
}

}  // namespace Veko::Gateway
