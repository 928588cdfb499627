#include "lib/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace reelhaul {
namespace fs = std::filesystem;

namespace {

std::unexpected<Error> failure(std::string what, const fs::path& path, std::string reason) {
  return std::unexpected(
      Error::caused_by(what + " " + path.string(), Error::msg(std::move(reason))));
}

constexpr const char* kLink = "Is a symbolic link";

// What is wrong with a file of this mode, in the words open() would use for a directory.
std::unexpected<Error> not_regular(const fs::path& path, mode_t mode) {
  if (S_ISLNK(mode)) return failure("Cannot open", path, kLink);
  return failure("Cannot open", path,
                 S_ISDIR(mode) ? std::strerror(EISDIR) : std::string("Not a regular file"));
}

}  // namespace

Result<std::optional<UniqueFd>> open_regular_file(const fs::path& path, int flags, unsigned mode) {
  // Something that is plainly not a file, a link included, is refused without being opened
  // at all (opening a device can have effects of its own); O_NOFOLLOW and the check on the
  // descriptor below are the ones that hold.
  struct stat before {};
  if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    return not_regular(path, before.st_mode);
  }
  UniqueFd fd;
  for (;;) {
    fd = UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
    if (fd || errno != EINTR) break;
  }
  if (!fd) {
    const int err = errno;
    if (err == ENOENT && (flags & O_CREAT) == 0) return std::optional<UniqueFd>();
    // A link put in the file's place since the check above.
    if (err == ELOOP) return failure("Cannot open", path, kLink);
    return failure("Cannot open", path, std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure("Cannot open", path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return not_regular(path, st.st_mode);
  return std::optional<UniqueFd>(std::move(fd));
}

Result<std::optional<std::string>> read_regular_file(const fs::path& path, std::size_t cap) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return std::optional<std::string>();
  const int fd = (*opened)->get();

  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) > cap) {
    return failure("Cannot read", path, "File too large");
  }
  std::string text;
  text.reserve(
      std::min<std::size_t>(cap, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0));
  char buffer[8192];
  for (;;) {
    // Never more than one byte past the cap, so a file that grows while it is read costs no
    // more than the cap either.
    const std::size_t want = std::min(sizeof buffer, cap + 1 - text.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("Cannot read", path, std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > cap) return failure("Cannot read", path, "File too large");
  }
  return std::optional<std::string>(std::move(text));
}

}  // namespace reelhaul
