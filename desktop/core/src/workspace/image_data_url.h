// Images made self-contained for the page: its content-security policy admits images only
// from its own origin and from data URLs, so every fetched image travels as
// "data:<media type>;base64,<standard padded base64 of the file>".
//
// Pure and thread-safe; slow (they decode the whole image), so called on fetch threads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "workspace/image_decode.h"

namespace reelhaul {

// Largest accepted image file, and the limits every fetched image is decoded within.
inline constexpr std::size_t kMaxImageFileBytes = 4u << 20;
inline constexpr ImageLimits kArtworkLimits{
    .max_width = 4096, .max_height = 4096, .max_memory = 64u << 20};

// The data URL of `bytes` themselves (not re-encoded), when they are a PNG or JPEG file of at
// most `kMaxImageFileBytes` that decodes whole within `kArtworkLimits`; none otherwise.
[[nodiscard]] std::optional<std::string> image_data_url(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::string> image_data_url(std::string_view bytes);

// The list thumbnail of the image in a data URL made by `image_data_url`, as a JPEG data URL;
// none when the text is not such a data URL or no thumbnail can be made.
[[nodiscard]] std::optional<std::string> jpeg_data_url(std::string_view data_url);

}  // namespace reelhaul
