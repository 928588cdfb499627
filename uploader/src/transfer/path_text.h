// File system paths as display and storage text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reelhaul {

// `bytes` as UTF-8 text, every byte that does not begin a valid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path as UTF-8 text (invalid sequences replaced by U+FFFD).
inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace reelhaul
