// The one safe way to write a file in the application data folder. Anyone can leave a link, a
// FIFO or a device where one of the program's files belongs; a write must never follow a link
// out of the folder, never reuse a file someone else created, and never wait on a FIFO. So
// every file is written fresh: whatever non-directory entry holds its name is unlinked, and
// the file is created with O_EXCL | O_NOFOLLOW | O_NONBLOCK and mode 0600.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/error.h"

namespace reelhaul {

// Durable: the file (and for an atomic write the folder too) is synced before the call
// returns, so the content survives a power loss. Cached: the bytes go to the page cache only,
// for files whose loss in a power cut costs nothing but a redo.
enum class FileSync : std::uint8_t { Durable, Cached };

// Writes `bytes` to `path` as a fresh file: the entry at `path` is removed first (a link is
// removed, not followed; a directory fails), then the file is created exclusively. Not atomic:
// a reader racing the write may find the file missing or short, so use it only for files that
// are read whole or not at all (markers, temporary files). On failure what this call created
// is removed.
[[nodiscard]] Status write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                                      FileSync sync = FileSync::Durable);

// Writes `bytes` to the fresh temporary sibling atomic_temp_path(path) with write_fresh_file,
// renames it over `path`, and (Durable) syncs the folder so the rename itself survives a
// crash. A reader sees the old content or the new one, never a part; a link at `path` is
// replaced by the file, its target never touched. On failure the temporary file is removed
// and `path` keeps its old content.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           FileSync sync = FileSync::Durable);

// The same through a temporary sibling of the caller's choice (in the folder of `path`): two
// threads writing one file at once each need a temporary name of their own.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& path,
                                           std::string_view bytes, FileSync sync,
                                           const std::filesystem::path& temp);

// The temporary sibling that write_file_atomically uses for `path`: `path` + ".tmp".
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

}  // namespace reelhaul
