// Reading and opening the small files of the application data folder without ever waiting
// on something that is not a file. Anyone can leave a FIFO, a socket, a directory or a link
// to a device where one of those files belongs: a blocking open of a FIFO waits for a writer
// for ever, and a device such as /dev/zero never ends. So every open here is non-blocking,
// the kind is checked on the opened descriptor (fstat, so something swapped in after a check
// cannot slip through), only a regular file is accepted, and a read stops at a cap.
//
// A symbolic link in the file's own place is refused, dangling or not, as the atomic writer
// never writes through one: the program's files are its own, never what a link points to.
// Links among the folders above the file are followed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/error.h"
#include "lib/unique_fd.h"

namespace reelhaul {

// Opens `path` with `flags` (O_RDONLY, or O_RDWR | O_CREAT for a lock file, with `mode`) plus
// O_NONBLOCK and O_CLOEXEC, and keeps it only when it is a regular file. A missing file gives
// none (only without O_CREAT); anything else that is not an open regular file is an error
// that names the file and whose deepest cause describes it ("Is a symbolic link", "Not a
// regular file", or the system's text).
[[nodiscard]] Result<std::optional<UniqueFd>> open_regular_file(const std::filesystem::path& path,
                                                                int flags, unsigned mode = 0);

// The whole content of the regular file at `path`: none when it does not exist; an error
// naming the file when it is not a regular file (a link included), cannot be read, or holds
// more than `cap` bytes (nothing beyond
// `cap` + 1 bytes is ever read, whatever the file claims).
[[nodiscard]] Result<std::optional<std::string>> read_regular_file(
    const std::filesystem::path& path, std::size_t cap);

}  // namespace reelhaul
