/*
 * Hashes each file that a packing list names and compares the result with the SHA-1 it promises.
 * The paths and expected digests come from `hashes`, and files are opened through `locations`.
 * `sizes` only feeds the byte total used for progress. The caller's pause check runs before every
 * file and after every block, and its refusal is returned at once.
 */
#include "dcp_validation/hash_verify.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "dcp_validation/status_macros.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "lib/unique_fd.h"

namespace reelhaul::dcp {
namespace {

std::unexpected<Error> cannot_read(const std::string& path, int code) {
  return std::unexpected(Error::caused_by("Cannot read " + path, Error::msg(std::strerror(code))));
}

}  // namespace

Status verify_pkl_hashes(const PklHashes& hashes, const ScannedSizes& sizes,
                         const ScannedLocations& locations, const PauseCheck& pause,
                         const HashProgressCallback& progress, const MonotonicNow& now) {
  for (const auto& [path, digest] : hashes) {
    if (!digest) return fail("Missing PKL hash: " + path);
  }
  std::uint64_t total = 0;
  // The total is the sum of the scanned sizes of the hashed paths; a path with no scanned size
  // adds nothing.
  for (const auto& [path, digest] : hashes) {
    const auto it = sizes.find(path);
    if (it != sizes.end()) total += it->second;
  }
  const auto clock = [&now] { return now ? now() : std::chrono::steady_clock::now(); };
  const auto report = [&progress](const std::string& path, std::uint64_t done,
                                  std::uint64_t total_bytes) {
    if (progress) progress(path, done, total_bytes);
  };
  // This is checked after the digest scan, so an empty map succeeds without allocating the buffer.
  if (hashes.empty()) return {};

  // Zero-filled once, reused for every file.
  auto buffer = std::make_unique<char[]>(kHashBlockBytes);
  std::uint64_t done = 0;
  for (const auto& [path, expected] : hashes) {
    REELHAUL_TRY(pause_point(pause));
    report(path, done, total);
    const auto location = locations.find(path);
    // A path that has no location is reported as a missing file.
    if (location == locations.end()) return cannot_read(path, ENOENT);
    UniqueFd file(::open(location->second.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return cannot_read(path, errno);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha1 sha1;
    auto last_report = clock();
    while (true) {
      const ssize_t n = ::read(file.get(), buffer.get(), kHashBlockBytes);
      if (n < 0) {
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (errno == EINTR) continue;
        return cannot_read(path, errno);
      }
      if (n == 0) break;
      sha1.update(buffer.get(), static_cast<std::size_t>(n));
      REELHAUL_TRY(pause_point(pause));
      // `done` runs across all files, so each report shows the progress of the whole call.
      done += static_cast<std::uint64_t>(n);
      const auto t = clock();
      if (t - last_report >= kHashProgressInterval) {
        report(path, done, total);
        last_report = t;
      }
    }
    auto computed = sha1.finish();
    if (!computed) return std::unexpected(computed.error());
    // Both digests go into the message in base64, the form the packing list uses.
    if (*computed != *expected) {
      return fail("DCP hash mismatch: " + path + " (sha1 " + base64_encode(*computed) +
                  " instead of " + base64_encode(*expected) + ")");
    }
    report(path, done, total);
  }
  return {};
}

}  // namespace reelhaul::dcp
