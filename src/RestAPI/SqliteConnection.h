#pragma once
// One SQLite connection, closed with the object. Results are SQLite's
// extended result codes; the text of the last error is errorText().
//
// Not thread-safe: it is opened without SQLite's own mutex (the owner
// serialises every use of the connection and of its statements).

#include <cstdint>
#include <string>

struct sqlite3;

namespace Veko::Gateway {

class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // `flags`: SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, or
  // SQLITE_OPEN_READONLY. A failed open leaves the connection closed, with
  // SQLite's error text kept for errorText().
  int open(const std::string& path, int flags);
  bool isOpen() const { return m_db != nullptr; }
  sqlite3* handle() const { return m_db; }

  // Statements without results (pragmas that set, DDL, BEGIN/COMMIT).
  int exec(const char* sql);
  // The first column of the first row of `sql` as an integer (a pragma that
  // reads); `value` is left alone when there is no row.
  int queryInt(const char* sql, std::int64_t& value);
  // The same, as text.
  int queryText(const char* sql, std::string& value);

  // Rolls back a transaction a failed statement left open, so that the next
  // write starts clean rather than inside a half-done one.
  void rollbackOpenTransaction();

  // True when the database file was deleted or replaced since it was opened:
  // SQLite would keep writing to the file it holds, which nobody will ever
  // read again.
  bool fileHasMoved() const;

  // SQLite's text for the last failure of this connection.
  std::string errorText() const;

 private:
  sqlite3* m_db = nullptr;
  std::string m_openError;  // the reason of a failed open (no handle left to ask)
};

}  // namespace Veko::Gateway
