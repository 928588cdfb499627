/*
 * Wraps the SQLite state database of one transfer. Opening creates the parent folder, runs the
 * schema batch, drops a leftover sha256 column from the files table and checks the receiver,
 * delivery and folder pins kept in the config table. The files table holds one row per path of the
 * first scan, the config table holds the pins and the last fingerprint, and the parts table holds
 * one etag per file id and part number. Every method hands database errors back unchanged through
 * Result or Status. source_fingerprint reads the recorded modification times back, so each file of
 * the send list must already have a row.
 */
#include "transfer/state_db.h"

#include <system_error>

#include "lib/base64.h"
#include "lib/digest.h"
#include "transfer/path_text.h"

namespace reelhaul {

// IF NOT EXISTS lets this batch run on every open without touching existing rows. The files
// primary key makes a second insert of the same path fail. The parts primary key makes a repeated
// (file_id, number) pair fail unless forget_parts cleared that file first.
const char kStateSchema[] =
    "PRAGMA journal_mode=WAL;\n"
    "         PRAGMA synchronous=FULL;\n"
    "         CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "         CREATE TABLE IF NOT EXISTS files (\n"
    "            path TEXT PRIMARY KEY, size INTEGER NOT NULL,\n"
    "            modified TEXT NOT NULL\n"
    "         );\n"
    "         CREATE TABLE IF NOT EXISTS parts (\n"
    "            file_id TEXT NOT NULL, number INTEGER NOT NULL, etag TEXT NOT NULL,\n"
    "            PRIMARY KEY(file_id, number)\n"
    "         );";

// Steps until step() reports no further row; an error partway through discards the paths already
// read.
Result<std::vector<std::string>> StateDb::file_paths() {
  auto stmt = db_.prepare("SELECT path FROM files");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<std::string> paths;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    paths.push_back(stmt->column_text(0));
  }
  return paths;
}

// Gives an empty optional when the path has no row. Because path is the primary key there is at
// most one row, so a single step is enough.
Result<std::optional<FileRecord>> StateDb::file_record(const std::string& path) {
  auto stmt = db_.prepare("SELECT size, modified FROM files WHERE path = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_text(1, path); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<FileRecord>();
  return std::optional<FileRecord>(FileRecord{stmt->column_int64(0), stmt->column_text(1)});
}

// A plain INSERT, so a path that already has a row makes run() fail instead of replacing the
// recorded size and time.
Status StateDb::insert_file(const std::string& path, std::int64_t size,
                            const std::string& modified) {
  auto stmt = db_.prepare("INSERT INTO files (path, size, modified) VALUES (?1, ?2, ?3)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_text(1, path); !s) return s;
  if (auto s = stmt->bind_int64(2, size); !s) return s;
  if (auto s = stmt->bind_text(3, modified); !s) return s;
  return stmt->run();
}

// query_text yields an error, an empty optional for no row, or the value; the empty case is turned
// into an error naming the path.
Result<std::string> StateDb::file_modified(const std::string& path) {
  auto value = db_.query_text("SELECT modified FROM files WHERE path = ?1", {path});
  if (!value) return std::unexpected(value.error());
  if (!value->has_value()) return fail("No recorded source file: " + path);
  return **value;
}

// Empty until store_fingerprint has run once on this database.
Result<std::optional<std::string>> StateDb::stored_fingerprint() {
  return db_.query_text("SELECT value FROM config WHERE key = 'source_hashed'");
}

// INSERT OR REPLACE keeps a single source_hashed row, overwritten by each store.
Status StateDb::store_fingerprint(const std::string& fingerprint) {
  return db_.run("INSERT OR REPLACE INTO config (key, value) VALUES ('source_hashed', ?1)",
                 {fingerprint});
}

// INSERT OR IGNORE keeps the first folder ever pinned; open_state_db refuses a later open whose
// folder differs from it.
Status StateDb::pin_folder(const std::string& folder_text) {
  return db_.run("INSERT OR IGNORE INTO config (key, value) VALUES ('folder', ?1)", {folder_text});
}

Status StateDb::forget_parts(const std::string& file_id) {
  return db_.run("DELETE FROM parts WHERE file_id = ?1", {file_id});
}

Status StateDb::record_part(const std::string& file_id, std::uint64_t number,
                            const std::string& etag) {
  auto stmt = db_.prepare("INSERT INTO parts (file_id, number, etag) VALUES (?1, ?2, ?3)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_text(1, file_id); !s) return s;
  if (auto s = stmt->bind_int64(2, static_cast<std::int64_t>(number)); !s) return s;
  if (auto s = stmt->bind_text(3, etag); !s) return s;
  return stmt->run();
}

// Runs in this order: make the parent folder, open, apply the schema, drop sha256 if present, then
// check the pins. A database that fails a pin check is not handed back.
Result<StateDb> open_state_db(const std::filesystem::path& path, const std::string& receiver,
                              const std::string& delivery, const std::filesystem::path& folder) {
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("Cannot create the folder of the state database: " + ec.message());
  }
  auto opened = SqliteDb::open(path, kStateRole);
  if (!opened) return std::unexpected(opened.error());
  StateDb state(std::move(*opened));
  SqliteDb& db = state.sql();
  if (auto s = db.exec(kStateSchema); !s) return std::unexpected(s.error());

  // Asks SQLite's table_info whether the files table still has a sha256 column; the EXISTS query
  // always returns one row holding 0 or 1.
  auto legacy =
      db.prepare("SELECT EXISTS(SELECT 1 FROM pragma_table_info('files') WHERE name = 'sha256')");
  if (!legacy) return std::unexpected(legacy.error());
  auto row = legacy->step();
  if (!row) return std::unexpected(row.error());
  bool has_sha256 = *row && legacy->column_int64(0) != 0;
  // Replaces the probe statement with an empty one before the ALTER, so it is no longer open on
  // the connection while the schema changes.
  legacy = SqliteStatement();
  if (has_sha256) {
    if (auto s = db.exec("ALTER TABLE files DROP COLUMN sha256;"); !s) {
      return std::unexpected(s.error());
    }
  }

  // The first open stores receiver and delivery, and every later open reads them back and
  // compares. For example, a database first opened for delivery "d1" and reopened for "d2" keeps
  // "d1", because the insert is ignored, so the open fails.
  for (auto [key, value] : {std::pair<std::string, const std::string&>{"receiver", receiver},
                            std::pair<std::string, const std::string&>{"delivery", delivery}}) {
    if (auto s = db.run("INSERT OR IGNORE INTO config (key, value) VALUES (?1, ?2)", {key, value});
        !s) {
      return std::unexpected(s.error());
    }
    auto stored = db.query_text("SELECT value FROM config WHERE key = ?1", {key});
    if (!stored) return std::unexpected(stored.error());
    if (!stored->has_value() || **stored != value) {
      return fail("State belongs to a different " + key + "; use a separate state file");
    }
  }

  // The folder is only compared here, through the same path_text form that pin_folder stores. A
  // database with no folder pin yet accepts any folder.
  auto pinned = db.query_text("SELECT value FROM config WHERE key = 'folder'");
  if (!pinned) return std::unexpected(pinned.error());
  if (pinned->has_value() && **pinned != path_text(folder)) {
    return fail("State belongs to a different folder; use a separate state file");
  }
  return state;
}

// The digest depends on the order of the send list as well as its contents. The NUL separators
// keep fields apart: path "a" with size 12 hashes "a\0" "12" and path "a1" with size 2 hashes
// "a1\0" "2", which differ. A file without a recorded row ends the call with file_modified's
// error.
Result<std::string> source_fingerprint(StateDb& state, const std::vector<ManifestFile>& send_list) {
  Sha1 sha;
  for (const ManifestFile& file : send_list) {
    auto modified = state.file_modified(file.path);
    if (!modified) return std::unexpected(modified.error());
    sha.update(file.path);
    sha.update(std::string_view("\0", 1));
    sha.update(std::to_string(file.size));
    sha.update(std::string_view("\0", 1));
    sha.update(*modified);
    sha.update("\n");
  }
  auto digest = sha.finish();
  if (!digest) return std::unexpected(digest.error());
  return base64_encode(*digest);
}

}  // namespace reelhaul
