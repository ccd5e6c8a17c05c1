/*
 * Wraps one sqlite3 handle. open replaces any earlier handle, and exec and the query helpers run
 * SQL directly on it. errorText falls back to the kept open-failure text once no handle exists.
 * queryInt and queryText share queryFirst, which prepares a throwaway statement, steps it once and
 * finalises it.
 */
#include "RestAPI/SqliteConnection.h"

#include <sqlite3.h>

namespace Veko::Gateway {

SqliteConnection::~SqliteConnection() {
  // Every statement is finalised by its owner first; sqlite3_close_v2 would
  // otherwise keep the file open until the last one went.
  if (m_db != nullptr) sqlite3_close_v2(m_db);
}

int SqliteConnection::open(const std::string& path, int flags) {
  // Reopening closes the old handle first, so the object never holds two.
  if (m_db != nullptr) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still yield a handle whose message is the most specific; without one, only
    // the generic text for the code remains. The handle is closed either way.
    m_openError = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return rc;
  }
  sqlite3_extended_result_codes(db, 1);
  m_db = db;
  m_openError.clear();
  return SQLITE_OK;
}

int SqliteConnection::exec(const char* sql) {
  return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

namespace {

template <typename Read>
int queryFirst(sqlite3* db, const char* sql, Read read) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(statement);
  // Only the first row is read. No row at all counts as success with the output untouched, and any
  // other step code is returned as the error.
  if (rc == SQLITE_ROW) {
    read(statement);
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  return rc;
}

}  // namespace

int SqliteConnection::queryInt(const char* sql, std::int64_t& value) {
  return queryFirst(m_db, sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
}

int SqliteConnection::queryText(const char* sql, std::string& value) {
  return queryFirst(m_db, sql, [&](sqlite3_stmt* row) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    value.assign(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
  });
}

void SqliteConnection::rollbackOpenTransaction() {
  // Autocommit being off means a BEGIN is still open; outside a transaction nothing is sent.
  if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0) exec("ROLLBACK");
}

bool SqliteConnection::fileHasMoved() const {
  int moved = 0;
  if (m_db == nullptr) return false;
  // A VFS without the check answers SQLITE_NOTFOUND; nothing is known then.
  if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
  return moved != 0;
}

std::string SqliteConnection::errorText() const {
  return m_db != nullptr ? sqlite3_errmsg(m_db) : m_openError;
}

}  // namespace Veko::Gateway
