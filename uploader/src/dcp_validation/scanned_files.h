// How a scanned package folder is described to the package checks, and the checks' shared
// callback types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "lib/digest.h"
#include "lib/error.h"

namespace reelhaul::dcp {

// Package path -> size in bytes, in byte order of the path.
using ScannedSizes = std::map<std::string, std::uint64_t>;
// Package path -> the file's location on disk; same keys as the sizes map. Files are only
// ever opened through this map, never by a path read from a document.
using ScannedLocations = std::map<std::string, std::filesystem::path>;

// Package path of every asset a packing list names -> its expected SHA-1, or nothing.
using PklHashes = std::map<std::string, std::optional<Sha1Digest>>;

// Gives success, or the PauseRequested error once the transfer is asked to pause.
using PauseCheck = std::function<Status()>;

// Receives (package path, bytes hashed so far over all files, bytes to hash in all).
using HashProgressCallback =
    std::function<void(const std::string& path, std::uint64_t done, std::uint64_t total)>;

}  // namespace reelhaul::dcp

namespace reelhaul::dcp {

// Runs the pause check; an empty check never pauses.
inline Status pause_point(const PauseCheck& pause) {
  return pause ? pause() : Status{};
}

}  // namespace reelhaul::dcp
