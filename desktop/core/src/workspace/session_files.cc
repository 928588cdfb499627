#include "workspace/session_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "lib/atomic_file.h"
#include "lib/regular_file.h"
#include "lib/unicode.h"

namespace reelhaul {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeldElsewhere = "held elsewhere";

Error io_error(std::string what, int err) {
  return Error::msg(std::move(what) + ": " + std::strerror(err));
}

// A lock failure other than a holder: the system's description is the deepest cause, so a
// caller can show it alone.
Error lock_error(std::string what, int err) {
  return Error::caused_by(std::move(what), Error::msg(std::strerror(err)));
}

// The caps of the small files read back: a pointer holds one id, a folder file one path.
constexpr std::size_t kMaxPointerBytes = 4096;
constexpr std::size_t kMaxFolderFileBytes = 1 << 20;

// The content of a small file of the data folder; none when it is missing, not a regular
// file, unreadable or larger than `cap`.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t cap) {
  auto text = read_regular_file(path, cap);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

}  // namespace

Result<fs::path> app_data_dir(std::string_view name) {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return fail("Application data directory unavailable");
    base = fs::path(home) / ".local" / "share";
  }
  fs::path dir = base / std::string(name);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("Cannot create " + dir.string() + ": " + ec.message());
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(io_error("Cannot set the permissions of " + dir.string(), errno));
  }
  return dir;
}

Status raise_open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(io_error("Cannot read the open-file limit", errno));
  }
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(io_error("Cannot raise the open-file limit", errno));
  }
  return {};
}

bool is_session_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

fs::path session_state_path(const fs::path& data_dir, std::string_view id) {
  return data_dir / (std::string(id) + ".sqlite");
}

fs::path session_file(const fs::path& state_path, std::string_view extension) {
  fs::path path = state_path;
  path.replace_extension(std::string(extension));
  return path;
}

std::string session_id_of(const fs::path& state_path) {
  std::string stem = state_path.stem().string();
  if (!is_utf8(stem)) return {};
  return stem;
}

Result<SessionLock> lock_session(const fs::path& state_path) {
  fs::path path = session_file(state_path, "lock");
  // Something other than a regular file in the lock file's place (a FIFO, a directory, a
  // link to a device) fails like a lock file that cannot be opened, and never blocks. A link,
  // even to a regular file, is refused too: creating through a dangling one would make a
  // file wherever it points.
  auto opened = open_regular_file(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!opened) return std::unexpected(std::move(opened.error()));
  UniqueFd fd = std::move(**opened);
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err == EWOULDBLOCK) {
      return std::unexpected(Error::msg(std::string(kHeldElsewhere) + ": " + path.string()));
    }
    return std::unexpected(lock_error("Cannot lock " + path.string(), err));
  }
  return SessionLock(std::move(fd));
}

bool lock_held_elsewhere(const Error& error) {
  return error.own_message().starts_with(kHeldElsewhere);
}

std::string lock_failure_reason(const Error& error, const fs::path& state_path) {
  return session_file(state_path, "lock").string() + ": " + error.chain().back();
}

void write_last_session(const fs::path& data_dir, std::string_view id) {
  // A temporary name per id: saved-delivery checks of different sessions may write at once.
  // The pointer only informs, so it is not synced.
  (void)write_file_atomically(data_dir / "last-session", id, FileSync::Cached,
                              data_dir / (std::string(id) + ".pointer.tmp"));
}

void clear_last_session(const fs::path& data_dir, const fs::path& state_path) {
  std::string id = state_path.stem().string();
  fs::path pointer = data_dir / "last-session";
  auto content = read_small_file(pointer, kMaxPointerBytes);
  if (!content || *content != id) return;
  std::error_code ec;
  fs::remove(pointer, ec);
}

std::string read_session_folder(const fs::path& state_path) {
  auto text = read_small_file(session_file(state_path, "folder"), kMaxFolderFileBytes);
  if (!text || !is_utf8(*text)) return {};
  return std::move(*text);
}

Status write_session_folder(const fs::path& state_path, std::string_view folder) {
  return write_file_atomically(session_file(state_path, "folder"), folder);
}

bool session_started(const fs::path& state_path) {
  struct stat st {};
  return ::stat(session_file(state_path, "started").c_str(), &st) == 0;
}

Status write_started_marker(const fs::path& state_path) {
  // Only its existence counts, so it is not synced; it goes through the atomic writer all the
  // same, which never writes through a link planted in its place.
  return write_file_atomically(session_file(state_path, "started"), {}, FileSync::Cached);
}

}  // namespace reelhaul
