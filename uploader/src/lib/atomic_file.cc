#include "lib/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/unique_fd.h"

namespace reelhaul {
namespace {

std::unexpected<Error> os_error(const std::string& what, const std::filesystem::path& path,
                                int err) {
  return fail(what + " " + path.string() + ": " + std::strerror(err));
}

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

Status write_temp(const std::filesystem::path& temp, std::string_view bytes, bool durable) {
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return os_error("Cannot create", temp, errno);
  if (auto s = write_all(fd.get(), bytes, temp); !s) return s;
  if (durable && ::fsync(fd.get()) != 0) return os_error("Cannot sync", temp, errno);
  if (::close(fd.release()) != 0) return os_error("Cannot close", temp, errno);
  return {};
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, AtomicWrite{});
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const AtomicWrite& how) {
  const std::filesystem::path temp = how.temp ? *how.temp : atomic_temp_path(path);
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return os_error("Cannot remove", temp, errno);
  }
  if (auto s = write_temp(temp, bytes, how.durable); !s) {
    ::unlink(temp.c_str());
    return s;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return os_error("Cannot rename", temp, err);
  }
  if (!how.durable) return {};
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return os_error("Cannot open folder", folder, errno);
  if (::fsync(dir.get()) != 0) return os_error("Cannot sync folder", folder, errno);
  return {};
}

}  // namespace reelhaul
