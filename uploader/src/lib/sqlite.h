// A small wrapper over SQLite: one connection, statements prepared from fixed texts, and
// positional parameters only. Values from outside are always bound, never spliced into SQL.
// Every error names the database by the role its opener gave it ("SQLite (journal): ..."),
// never by its path: errors travel to the receiver in the journal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace reelhaul {

class SqliteStatement;

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(SqliteDb&& other) noexcept;
  SqliteDb& operator=(SqliteDb&& other) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens (creating when missing) a database read-write, with URI file names and without
  // SQLite's own mutexes (a connection stays on one thread). The file's mode is then set to
  // 0600, so a database never lies readable by others. `role` names the database in every
  // error of the connection and its statements; it must outlive them (a literal). Every file
  // SQLite opens for the connection goes through the regular-files VFS (lib/sqlite_vfs.h):
  // anything at the database's name or at one of its side files that is not a regular file
  // (a link included) fails the call that needs it, with an error naming the file.
  static Result<SqliteDb> open(const std::filesystem::path& path,
                               std::string_view role = "database");

  bool is_open() const { return db_ != nullptr; }
  void close();

  // Runs a batch of statements without parameters (schema, pragmas, BEGIN/COMMIT).
  Status exec(const std::string& sql);
  // Prepares one statement from its exact text.
  Result<SqliteStatement> prepare(std::string_view sql);
  Status set_busy_timeout(int milliseconds);

  // Runs a statement with text parameters that returns no rows.
  Status run(std::string_view sql, std::initializer_list<std::string_view> params = {});
  // Runs a statement with text parameters and returns the first column of its first row as
  // text, or nothing when there is no row.
  Result<std::optional<std::string>> query_text(
      std::string_view sql, std::initializer_list<std::string_view> params = {});

  sqlite3* handle() const { return db_; }
  // The connection's last error message, for errors built outside the wrapper.
  std::string last_error() const;
  std::string_view role() const { return role_; }

 private:
  SqliteDb(sqlite3* db, std::string_view role) : db_(db), role_(role) {}
  sqlite3* db_ = nullptr;
  std::string_view role_ = "database";
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are numbered from 1, as ?1, ?2... in the statement text.
  Status bind_text(int index, std::string_view value);
  Status bind_int64(int index, std::int64_t value);

  // Advances to the next row: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Runs the statement to its end, for statements that return no rows.
  Status run();
  // Resets the statement for another run and clears its parameters.
  void reset();

  std::int64_t column_int64(int column) const;
  std::string column_text(int column) const;
  bool column_is_null(int column) const;
  bool ready() const { return stmt_ != nullptr; }

 private:
  friend class SqliteDb;
  SqliteStatement(sqlite3* db, std::string_view role, sqlite3_stmt* stmt)
      : db_(db), role_(role), stmt_(stmt) {}
  Status check_bind(int rc);
  sqlite3* db_ = nullptr;
  std::string_view role_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A deferred transaction that rolls back unless committed.
class SqliteTransaction {
 public:
  static Result<SqliteTransaction> begin(SqliteDb& db);
  ~SqliteTransaction();
  SqliteTransaction(SqliteTransaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  Status commit();

 private:
  explicit SqliteTransaction(SqliteDb* db) : db_(db) {}
  SqliteDb* db_ = nullptr;
};

}  // namespace reelhaul
