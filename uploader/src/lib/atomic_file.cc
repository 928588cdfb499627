/*
 * Writes files with plain POSIX calls. write_fresh_file unlinks whatever holds the name and
 * creates the file exclusively; fill writes it, syncs it when durable and closes it.
 * write_file_atomically builds on that by writing a temporary sibling, renaming it over the target
 * and, when durable, syncing the folder. Each failure becomes an Error naming the action, the path
 * and the system's message.
 */
#include "lib/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "lib/unique_fd.h"

namespace reelhaul {
namespace {

// Messages read like "Cannot write <path>: <strerror text>".
std::unexpected<Error> os_error(const std::string& what, const std::filesystem::path& path,
                                int err) {
  return fail(what + " " + path.string() + ": " + std::strerror(err));
}

// write may take only part of the bytes, so the loop goes on from where it stopped; an interrupted
// call is retried.
Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("Cannot write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Fills the file just created and closes it.
Status fill(UniqueFd fd, std::string_view bytes, FileSync sync, const std::filesystem::path& path) {
  if (auto s = write_all(fd.get(), bytes, path); !s) return s;
  if (sync == FileSync::Durable && ::fsync(fd.get()) != 0) {
    return os_error("Cannot sync", path, errno);
  }
  // release hands the descriptor to close so UniqueFd does not close it again; a failing close is
  // reported, since close can report a delayed write error.
  if (::close(fd.release()) != 0) return os_error("Cannot close", path, errno);
  return {};
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                        FileSync sync) {
  // A missing entry is fine; any other unlink failure, such as a directory at the path, stops the
  // write.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return os_error("Cannot remove", path, errno);
  }
  // Exclusive, so an entry planted after the unlink fails the create instead of being used;
  // O_NONBLOCK is then moot but keeps the open from ever waiting.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return os_error("Cannot create", path, errno);
  if (auto s = fill(std::move(fd), bytes, sync, path); !s) {
    ::unlink(path.c_str());
    return s;
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FileSync sync) {
  return write_file_atomically(path, bytes, sync, atomic_temp_path(path));
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FileSync sync, const std::filesystem::path& temp) {
  if (auto s = write_fresh_file(temp, bytes, sync); !s) return s;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // errno is saved before the cleanup unlink can overwrite it.
    int err = errno;
    ::unlink(temp.c_str());
    return os_error("Cannot rename", temp, err);
  }
  if (sync == FileSync::Cached) return {};
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent, which means the current folder.
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return os_error("Cannot open folder", folder, errno);
  if (::fsync(dir.get()) != 0) return os_error("Cannot sync folder", folder, errno);
  return {};
}

}  // namespace reelhaul
