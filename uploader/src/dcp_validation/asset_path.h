// Package paths: a file's path relative to the package folder, UTF-8 in NFC, components
// joined by "/", compared byte for byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace reelhaul::dcp {

inline constexpr std::size_t kMaxAssetPathBytes = 1024;

// Success when `path` is a safe, portable package path: NFC, 1 to 1024 bytes, no control
// character or \ : * ? " < > |, no empty, "." or ".." component, no component ending with a
// space or a dot, and no Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9) as a stem.
// The error carries only the reason, never the path.
Status check_asset_path(std::string_view path);

// The components of a scanned file's path relative to the package folder, each in NFC; a
// root component gives "/", "." and ".." stay as they are. Nothing when a component is not
// UTF-8.
std::optional<std::vector<std::string>> package_path_components(
    const std::filesystem::path& relative);

}  // namespace reelhaul::dcp
