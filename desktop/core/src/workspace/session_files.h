// The application data folder and the small files of a transfer session. Every session lives
// in the data folder as sibling files named by its delivery id (a 36-character lowercase
// UUID): "<id>.sqlite" (the engine's state database, whose path is the session's "state
// path"), "<id>.session.json", "<id>.journal.sqlite", "<id>.status.json", "<id>.lock",
// "<id>.folder" and "<id>.started"; and "last-session" names the last session whose delivery
// state was fetched.
//
// Threads: called under the Host lock, except write_last_session (saved-delivery check
// worker). Locks are per open file: a second lock of the same session fails at once, in this
// process too, and a child process never inherits one (the descriptor is close-on-exec).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "lib/unique_fd.h"

namespace reelhaul {

// "$XDG_DATA_HOME/<name>" when XDG_DATA_HOME is an absolute path, else
// "$HOME/.local/share/<name>"; created with its parents and narrowed to 0700, also when it
// existed. "Application data directory unavailable" when neither variable helps.
[[nodiscard]] Result<std::filesystem::path> app_data_dir(std::string_view name);

// Raises the soft limit of open files to the hard limit: every restored session keeps its
// lock file open.
[[nodiscard]] Status raise_open_file_limit();

// True for exactly 36 characters with "-" at 8, 13, 18 and 23 and lowercase hex elsewhere.
bool is_session_id(std::string_view text);

// data_dir / "<id>.sqlite".
std::filesystem::path session_state_path(const std::filesystem::path& data_dir,
                                         std::string_view id);
// The state path with its extension replaced: "<id>.<extension>".
std::filesystem::path session_file(const std::filesystem::path& state_path,
                                   std::string_view extension);
// The id that names a state path (its file name without ".sqlite"), or empty.
std::string session_id_of(const std::filesystem::path& state_path);

// The exclusive lock of one session, held while this object lives.
class SessionLock {
 public:
  SessionLock() = default;
  explicit SessionLock(UniqueFd fd) : fd_(std::move(fd)) {}
  bool held() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Opens (creating with 0600, never truncating) "<id>.lock" and takes its lock without
// waiting. A lock held elsewhere gives an error whose message starts "held elsewhere"; any
// other failure (the file cannot be opened or locked) gives that failure, whose deepest cause
// is the system's description of it (see `lock_held_elsewhere`, `lock_failure_reason`).
[[nodiscard]] Result<SessionLock> lock_session(const std::filesystem::path& state_path);
// Whether a lock_session error means that another holder has the lock.
bool lock_held_elsewhere(const Error& error);
// What a lock_session failure of the session at `state_path` says to the user: the lock file's
// path and the system's description of the failure ("/data/<id>.lock: Is a directory"), so
// that the file in the way can be found.
std::string lock_failure_reason(const Error& error, const std::filesystem::path& state_path);

// Writes "last-session" through "<id>.pointer.tmp" with the atomic writer (never through a
// link left in either place); failures are dropped.
void write_last_session(const std::filesystem::path& data_dir, std::string_view id);
// Removes "last-session" when its whole content is the state path's id.
void clear_last_session(const std::filesystem::path& data_dir,
                        const std::filesystem::path& state_path);

// The chosen source folder; empty when missing, unreadable or not UTF-8. Not trimmed.
std::string read_session_folder(const std::filesystem::path& state_path);
// Writes the folder file through a temporary sibling and a rename, so a crash never leaves a
// session without its folder.
[[nodiscard]] Status write_session_folder(const std::filesystem::path& state_path,
                                          std::string_view folder);

// Whether the "started" marker exists.
bool session_started(const std::filesystem::path& state_path);
// Writes the empty "started" marker through the atomic writer ("<id>.started.tmp").
[[nodiscard]] Status write_started_marker(const std::filesystem::path& state_path);

}  // namespace reelhaul
