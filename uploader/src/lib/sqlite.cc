/*
 * Wraps a SQLite connection, its prepared statements and a deferred transaction as move-only
 * owners of their handles. Every call that can touch a file first clears the thread's VFS refusal
 * note, so a refusal found after a failure belongs to that call. Each error then carries that
 * refusal or SQLite's own message, prefixed with the role. A statement keeps the connection's raw
 * handle and role, so the connection must outlive it. run and query_text prepare a statement, bind
 * text parameters from ?1 up and step it, all in one call.
 */
#include "lib/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "lib/sqlite_vfs.h"

namespace reelhaul {
namespace {

// Builds every error of the file as "SQLite (role): message", the role being the opener's literal.
std::unexpected<Error> role_error(std::string_view role, std::string_view message) {
  return std::unexpected(Error::msg("SQLite (" + std::string(role) + "): " + std::string(message)));
}

// SQLite's own message, unless the file layer refused a file for the failed call: then that
// refusal, which names the file, instead of SQLite's "unable to open database file".
std::string failure_text(sqlite3* db, int rc) {
  std::string refusal = take_vfs_refusal();
  if (!refusal.empty()) return refusal;
  // Without a connection handle, only the generic text of the result code is available.
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

std::unexpected<Error> db_error(sqlite3* db, std::string_view role, int rc) {
  return role_error(role, failure_text(db, rc));
}

}  // namespace

SqliteDb::~SqliteDb() {
  close();
}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), role_(other.role_) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    role_ = other.role_;
  }
  return *this;
}

void SqliteDb::close() {
  if (db_ != nullptr) {
    // Every statement is finalized by its owner before the connection goes; close_v2 keeps a
    // forgotten statement from leaking the connection all the same.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Result<SqliteDb> SqliteDb::open(const std::filesystem::path& path, std::string_view role) {
  const std::string& name = path.native();
  // A path with an embedded NUL would be cut short at the C string SQLite receives, and another
  // name would be opened.
  if (name.find('\0') != std::string::npos) return role_error(role, "path contains a NUL byte");
  // Every file SQLite opens goes through the regular-files VFS, which refuses anything that
  // is not a regular file. SQLite resolves a link at the database's own name before the VFS
  // sees it, so that one name is checked here: a link there would take the database, and its
  // side files, out of the folder.
  struct stat st {};
  // When lstat fails, as for a missing database, the open goes on and creates the file. Only an
  // existing entry that is not a regular file is refused.
  if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return role_error(role, path.filename().string() + " is not a regular file");
  }
  const char* vfs = regular_files_vfs();
  // An empty name means the guarded layer could not be registered, and the database is not opened
  // without it.
  if (*vfs == '\0') return role_error(role, "no file system layer to open the database with");
  (void)take_vfs_refusal();
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, vfs);
  // The handle is wrapped before rc is checked, so the destructor also releases a connection
  // SQLite allocated for a failed open.
  SqliteDb db(raw, role);
  if (rc != SQLITE_OK) return db_error(raw, role, rc);
  // From here on, extended codes such as SQLITE_IOERR_SHMOPEN from the file layer are returned
  // instead of their primary codes.
  sqlite3_extended_result_codes(raw, 1);
  // On failure the connection is discarded; db closes it on return.
  if (::chmod(name.c_str(), 0600) != 0) {
    return fail("Cannot set the mode of the " + std::string(role) + ": " + std::strerror(errno));
  }
  return db;
}

Status SqliteDb::exec(const std::string& sql) {
  char* message = nullptr;
  (void)take_vfs_refusal();
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = take_vfs_refusal();
    // Order of preference: the file layer's refusal, then SQLite's message for the batch, then the
    // generic text of the code.
    if (text.empty()) text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return role_error(role_, text);
  }
  return {};
}

Result<SqliteStatement> SqliteDb::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  (void)take_vfs_refusal();
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // finalize accepts a null statement, so this also covers a failure that left nothing prepared.
    sqlite3_finalize(stmt);
    return db_error(db_, role_, rc);
  }
  return SqliteStatement(db_, role_, stmt);
}

Status SqliteDb::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return db_error(db_, role_, rc);
  return {};
}

Status SqliteDb::run(std::string_view sql, std::initializer_list<std::string_view> params) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  for (std::string_view p : params) {
    // Parameters are bound in list order as ?1, ?2 and so on. The first failed bind ends the call,
    // and the statement is finalized as stmt goes out of scope.
    if (auto s = stmt->bind_text(index++, p); !s) return s;
  }
  return stmt->run();
}

Result<std::optional<std::string>> SqliteDb::query_text(
    std::string_view sql, std::initializer_list<std::string_view> params) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  for (std::string_view p : params) {
    if (auto s = stmt->bind_text(index++, p); !s) return std::unexpected(s.error());
  }
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // No row gives an empty optional. A row whose first column is NULL or empty gives an empty
  // string instead.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

std::string SqliteDb::last_error() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "database is closed";
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      role_(other.role_),
      stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    role_ = other.role_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Status SqliteStatement::check_bind(int rc) {
  if (rc != SQLITE_OK) return db_error(db_, role_, rc);
  return {};
}

Status SqliteStatement::bind_text(int index, std::string_view value) {
  // An empty view may carry a null pointer, which SQLite would bind as NULL.
  const char* data = value.data() != nullptr ? value.data() : "";
  return check_bind(
      sqlite3_bind_text(stmt_, index, data, static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Status SqliteStatement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<bool> SqliteStatement::step() {
  (void)take_vfs_refusal();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  auto error = db_error(db_, role_, rc);
  // Resetting after an error returns the statement to its start, so it can be stepped or rebound
  // again.
  sqlite3_reset(stmt_);
  return error;
}

Status SqliteStatement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
  }
  // The reset releases the statement's hold on the database and lets it run again; its bindings
  // stay.
  sqlite3_reset(stmt_);
  return {};
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

bool SqliteStatement::column_is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Result<SqliteTransaction> SqliteTransaction::begin(SqliteDb& db) {
  if (auto s = db.exec("BEGIN DEFERRED"); !s) return std::unexpected(s.error());
  return SqliteTransaction(&db);
}

SqliteTransaction::~SqliteTransaction() {
  // A transaction that still owns db_ here was never committed, so it is rolled back; a failure of
  // that rollback is dropped.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

Status SqliteTransaction::commit() {
  // db_ is cleared first, so a second commit fails, and the destructor never rolls back a
  // transaction that was already committed or that failed.
  SqliteDb* db = std::exchange(db_, nullptr);
  if (db == nullptr) return fail("SQLite: transaction already ended");
  if (auto s = db->exec("COMMIT"); !s) {
    (void)db->exec("ROLLBACK");
    return s;
  }
  return {};
}

}  // namespace reelhaul
