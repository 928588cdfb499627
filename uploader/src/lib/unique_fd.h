// Owns a POSIX file descriptor and closes it when it goes away.
#pragma once

#include <unistd.h>

#include <utility>

namespace reelhaul {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes the descriptor held now before taking the other's; the self-check keeps a self-move
  // from closing its own descriptor.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Any non-negative value counts as open, so descriptor 0 is valid.
  explicit operator bool() const { return fd_ >= 0; }
  // The caller becomes the owner; nothing is closed.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace reelhaul
