// The state database of one transfer: pins it to one receiver, delivery and source folder,
// keeps the files of the first scan, the fingerprint of the last hash check, and the parts that
// the receiver holds. A rerun with the same database resumes the transfer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/sqlite.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

struct FileRecord {
  std::int64_t size = 0;
  std::string modified;  // nanoseconds since the Unix epoch, decimal
  bool operator==(const FileRecord&) const = default;
};

class StateDb {
 public:
  explicit StateDb(SqliteDb db) : db_(std::move(db)) {}

  SqliteDb& sql() { return db_; }

  // Paths of the first scan, in the order the database returns them.
  Result<std::vector<std::string>> file_paths();
  Result<std::optional<FileRecord>> file_record(const std::string& path);
  Status insert_file(const std::string& path, std::int64_t size, const std::string& modified);
  // The recorded modification time; a file without a row is an error.
  Result<std::string> file_modified(const std::string& path);
  Result<std::optional<std::string>> stored_fingerprint();
  Status store_fingerprint(const std::string& fingerprint);
  Status pin_folder(const std::string& folder_text);
  Status forget_parts(const std::string& file_id);
  Status record_part(const std::string& file_id, std::uint64_t number, const std::string& etag);

 private:
  SqliteDb db_;
};

// How errors of the state database's connection name it.
inline constexpr char kStateRole[] = "state database";

// The schema batch run on every open.
extern const char kStateSchema[];

// Opens (creating when missing) the state database at `path` and checks its pins. `receiver`
// has its trailing "/" already removed; `folder` is the canonical source folder.
Result<StateDb> open_state_db(const std::filesystem::path& path, const std::string& receiver,
                              const std::string& delivery, const std::filesystem::path& folder);

// SHA-1 over every file of the send list (path, size, recorded modification time), in base64:
// changes whenever a file is added, removed, moved, resized or touched.
Result<std::string> source_fingerprint(StateDb& state, const std::vector<ManifestFile>& send_list);

}  // namespace reelhaul
