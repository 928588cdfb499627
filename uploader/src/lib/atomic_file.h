// Writing a file so that it is either wholly the old content or wholly the new one, even
// across a crash or power loss.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/error.h"

namespace reelhaul {

// Writes `bytes` to a fresh temporary sibling named `path` + ".tmp" (created with mode 0600
// and O_EXCL, so it never follows or reuses a file someone left there), syncs it, renames it
// over `path`, and syncs the folder so the rename itself survives a crash. A stale temporary
// file from an interrupted earlier write is removed first. On failure the temporary file is
// removed and `path` keeps its old content.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// How one atomic write goes, for files that need another temporary name or no syncing.
struct AtomicWrite {
  // The temporary sibling (in the same folder as the file); atomic_temp_path when none. Two
  // writers of one file from different threads each need a name of their own.
  std::optional<std::filesystem::path> temp;
  // Sync the file and the folder, so that the new content survives a power loss. A file that
  // is rewritten often and only informs (progress) may skip it; it is still never torn nor
  // written through a link.
  bool durable = true;
};
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const AtomicWrite& how);

// The temporary sibling that write_file_atomically uses for `path`.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

}  // namespace reelhaul
