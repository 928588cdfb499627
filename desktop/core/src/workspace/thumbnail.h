// The small poster shown beside each session of the list: any accepted image reduced to a
// fixed height by area averaging (every target pixel is the mean of the source area it
// covers), alpha dropped, encoded as an RGB JPEG. Made once, on the fetch thread.
//
// Pure and thread-safe. A JPEG is reduced by its decoder first (whole 8x8 blocks averaged,
// which is area averaging too) as long as that keeps at least the target height, so a large
// poster is never decoded at full size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/error.h"
#include "workspace/image_decode.h"

namespace reelhaul {

inline constexpr std::uint32_t kThumbnailHeight = 160;
inline constexpr int kThumbnailQuality = 80;

// The thumbnail size of an image: images higher than `height` become `height` high and
// width * height / image height wide (rounded to the nearest, at least 1); others keep their
// size.
[[nodiscard]] ImageSize thumbnail_size(ImageSize image, std::uint32_t height = kThumbnailHeight);

// Decodes `bytes` (PNG or JPEG, within `limits`), reduces it to `thumbnail_size` and gives
// the JPEG file of quality `kThumbnailQuality`.
[[nodiscard]] Result<std::vector<std::uint8_t>> make_thumbnail(std::span<const std::uint8_t> bytes,
                                                               const ImageLimits& limits);

// A JPEG file of 8-bit RGB pixels (3 bytes each, rows top to bottom) at `quality`.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                            ImageSize size, int quality);

}  // namespace reelhaul
