/*
 * Creates each kind of non-regular entry with plain POSIX calls: mkfifo, a bound Unix socket,
 * mkdir and symlink. It also reports the type bits that lstat sees, so a test can plant an entry,
 * run the code under test, and compare type_at with planted_type. Any failure to plant prints the
 * errno text and aborts the whole process.
 */
#include "planted_entry.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace reelhaul::testing {
namespace {

[[noreturn]] void cannot(const char* what, const std::filesystem::path& path) {
  // Reads errno here, so each caller must call cannot right after the system call that failed.
  std::fprintf(stderr, "cannot plant a %s at %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::abort();
}

void bind_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  // A socket address holds 107 bytes of path.
  if (name.size() >= sizeof(address.sun_path)) cannot("socket (path too long)", path);
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) cannot("socket", path);
  // bind creates the socket's entry in the filesystem. Closing the descriptor afterwards leaves
  // that entry in place, with no listener behind it.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    cannot("socket", path);
  }
  ::close(fd);
}

}  // namespace

const char* planted_name(Planted kind) {
  switch (kind) {
    case Planted::Fifo:
      return "fifo";
    case Planted::Socket:
      return "socket";
    case Planted::Directory:
      return "directory";
    case Planted::LinkToDevZero:
      return "link to /dev/zero";
    case Planted::DanglingLink:
      return "dangling link";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

void plant(const std::filesystem::path& path, Planted kind, const std::filesystem::path& nowhere) {
  std::error_code ec;
  // The error is ignored: when nothing is there, remove simply reports that. A non-empty directory
  // is not removed, so the create below then fails and aborts.
  std::filesystem::remove(path, ec);
  switch (kind) {
    case Planted::Fifo:
      // The modes 0600 here and 0700 for the directory are further narrowed by the process umask.
      if (::mkfifo(path.c_str(), 0600) != 0) cannot("fifo", path);
      break;
    case Planted::Socket:
      bind_socket(path);
      break;
    case Planted::Directory:
      if (::mkdir(path.c_str(), 0700) != 0) cannot("directory", path);
      break;
    case Planted::LinkToDevZero:
      if (::symlink("/dev/zero", path.c_str()) != 0) cannot("link", path);
      break;
    case Planted::DanglingLink:
      if (::symlink(nowhere.c_str(), path.c_str()) != 0) cannot("link", path);
      break;
  }
}

mode_t planted_type(Planted kind) {
  switch (kind) {
    case Planted::Fifo:
      return S_IFIFO;
    case Planted::Socket:
      return S_IFSOCK;
    case Planted::Directory:
      return S_IFDIR;
    case Planted::LinkToDevZero:
    case Planted::DanglingLink:
      return S_IFLNK;
  }
  return 0;
}

mode_t type_at(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow a link, so a planted link reads as S_IFLNK. Any lstat failure gives 0,
  // not only a missing entry.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

}  // namespace reelhaul::testing
