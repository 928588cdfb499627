// Proving that every asset a packing list names has the content the list promises.
#pragma once

#include <chrono>
#include <functional>

#include "dcp_validation/scanned_files.h"
#include "lib/error.h"

namespace reelhaul::dcp {

// Files are read in blocks of this size into one buffer allocated once per call.
inline constexpr std::size_t kHashBlockBytes = 8 * 1024 * 1024;
// Progress is reported at most this often while a file is read.
inline constexpr std::chrono::nanoseconds kHashProgressInterval = std::chrono::milliseconds(250);

// A monotonic clock; tests replace it to control the progress interval.
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// Computes the SHA-1 of every file of `hashes`, in key order, and compares it with the
// expected digest. Reports progress at the start of each file, at most every 250 ms while it
// is read and once it is verified; consults `pause` before each file and after each block.
// Fails at the first path without a digest (before opening anything), the first unreadable
// file, or the first mismatch.
Status verify_pkl_hashes(const PklHashes& hashes, const ScannedSizes& sizes,
                         const ScannedLocations& locations, const PauseCheck& pause,
                         const HashProgressCallback& progress, const MonotonicNow& now = {});

}  // namespace reelhaul::dcp
