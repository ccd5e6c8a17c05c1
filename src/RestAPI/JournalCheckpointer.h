#pragma once
// Copies the order journal's WAL back into the database file on a thread of
// its own, so that the checkpoint's disk flushes never lie on an order's
// path (SQLite's automatic checkpoint would run them in the committing
// writer, adding milliseconds to one order in a few hundred).
//
//   writer thread:        commit -> walHook -> wake the thread   (no wait)
//   checkpointer thread:  woken -> PASSIVE checkpoint
//
// A PASSIVE checkpoint waits for nobody: it copies what readers no longer
// need and lets writers go on appending. The writer starts the WAL over
// only when a write begins with everything in it copied, which a steady
// stream of writes never lets happen; so past kWriterFrames the writer
// checkpoints itself after its commit, as SQLite would, and the WAL stays
// bounded at the cost of that one write's latency.

#include "RestAPI/SqliteConnection.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace Veko::Gateway {

class JournalCheckpointer {
 public:
  JournalCheckpointer() = default;
  // Stops the thread (a checkpoint under way completes first).
  ~JournalCheckpointer();
  JournalCheckpointer(const JournalCheckpointer&) = delete;
  JournalCheckpointer& operator=(const JournalCheckpointer&) = delete;

  // Opens its own connection to the database at `path` and starts the
  // thread. SQLite's result code; nothing runs unless it is SQLITE_OK.
  int start(const std::string& path);
  // SQLite's text for a failed start.
  std::string errorText() const { return m_connection.errorText(); }

  // The writer connection's WAL hook (sqlite3_wal_hook), with the
  // checkpointer as its argument; runs on the writer's thread after each
  // commit, with `frames` pages in the WAL. It replaces SQLite's automatic
  // checkpoint.
  static int walHook(void* checkpointer, sqlite3* writer, const char* database, int frames);

  // Checkpoints run by the thread so far, successful or not (metrics).
  std::uint64_t runs() const;

  // WAL pages at which the thread is woken, and at which the writer
  // checkpoints itself (about 4 and 16 MB).
  static constexpr int kFrames = 1000;
  static constexpr int kWriterFrames = 4000;

 private:
  void run();

  SqliteConnection m_connection;  // used by the thread alone once started
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_requested = false;
  bool m_stopping = false;
  std::uint64_t m_runs = 0;
};

}  // namespace Veko::Gateway
