#pragma once
// A prepared SQLite statement, finalised with the object; it must go before
// its connection.
//
// Texts are bound without a copy: a bound string_view must stay valid until
// the statement is reset. A statement left stepping keeps a read
// transaction open (and so holds back the WAL checkpoint), hence every use
// goes through use(), which resets it and clears its bindings on scope exit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Veko::Gateway {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // SQLite's result code; on failure the connection holds the error text.
  int prepare(sqlite3* db, std::string_view sql);

  class Use {
   public:
    explicit Use(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    sqlite3_stmt* m_statement;
  };
  [[nodiscard]] Use use() { return Use(m_statement); }

  // Parameters count from 1, as in the SQL text's ?1, ?2...
  void bind(int index, std::int64_t value);
  void bind(int index, std::string_view text);
  void bindNull(int index);
  // An empty optional binds NULL.
  void bind(int index, const std::optional<std::int64_t>& value);
  void bind(int index, const std::optional<std::string>& text);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  // Columns count from 0. A text is valid until the next step or reset.
  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  std::string_view text(int column) const;
  std::optional<std::int64_t> optionalInteger(int column) const;
  std::optional<std::string> optionalText(int column) const;

 private:
  sqlite3_stmt* m_statement = nullptr;
};

}  // namespace Veko::Gateway
