/*
 * Owns one prepared statement and gives typed binding and column reading over it. Callers take a
 * Use guard from use() before binding and stepping. The guard's destructor resets the statement
 * and drops its bindings, so the next use starts clean.
 */
#include "RestAPI/SqliteStatement.h"

#include <sqlite3.h>

namespace Veko::Gateway {

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(m_statement);
}

int SqliteStatement::prepare(sqlite3* db, std::string_view sql) {
  // The earlier statement is finalised first; finalising a null statement does nothing, so the
  // first prepare needs no check.
  sqlite3_finalize(m_statement);
  m_statement = nullptr;
  // The persistent flag tells SQLite that the statement will be kept and reused many times.
  return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                            &m_statement, nullptr);
}

SqliteStatement::Use::~Use() {
  sqlite3_reset(m_statement);
  // Clearing the bindings also drops the pointers to caller strings that were bound without a
  // copy.
  sqlite3_clear_bindings(m_statement);
}

void SqliteStatement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bind(int index, std::string_view text) {
  // A null pointer would bind NULL rather than an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  sqlite3_bind_text64(m_statement, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void SqliteStatement::bindNull(int index) {
  sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
  if (value) {
    bind(index, *value);
  } else {
    bindNull(index);
  }
}

void SqliteStatement::bind(int index, const std::optional<std::string>& text) {
  if (text) {
    bind(index, std::string_view(*text));
  } else {
    bindNull(index);
  }
}

int SqliteStatement::step() {
  return sqlite3_step(m_statement);
}

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(m_statement, column);
}

std::string_view SqliteStatement::text(int column) const {
  // The pointer first, then the size: asking for the text may convert the
  // value, and the size is that of the converted text.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::optional<std::int64_t> SqliteStatement::optionalInteger(int column) const {
  // The column type is checked before reading, since integer() would read NULL as 0 and text()
  // would return an empty view, hiding the NULL.
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return std::string(text(column));
}

}  // namespace Veko::Gateway
