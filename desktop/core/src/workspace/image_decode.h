// Decoding of the two image formats the program accepts from outside, PNG (libpng) and JPEG
// (libjpeg-turbo), with limits checked on the header before any pixel buffer exists.
//
// Images come from addresses chosen by remote services, so every byte is hostile:
// - the format is told by the file signature alone, never by a declared content type;
// - width and height are checked against the limits on the header (libpng's user limits are
//   set as well), and the memory the decode needs is checked before it is reserved;
// - a JPEG warning (truncated or corrupt data, which libjpeg would fill with grey) counts as
//   a failure, and so does a PNG "benign" error: a damaged image gives an error, never a
//   partial picture;
// - nothing but the picture is read: PNG chunks other than IHDR, PLTE, IDAT and IEND (text,
//   compressed or not, colour profiles, transparency) are stepped over without being kept or
//   inflated, and JPEG markers other than the picture's are skipped;
// - the work follows the picture, not what the file declares: a PNG's compressed stream may
//   not go on past the last row beyond a small budget (it would be inflated to its end), and a
//   JPEG's scans may pass over the picture's blocks at most 16 times in all;
// - rows are decoded one at a time, so checking an image holds one row, not the picture.
// Every function is pure and thread-safe; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/error.h"

namespace reelhaul {

enum class ImageFormat : std::uint8_t { Png = 0, Jpeg = 1 };

// The format whose signature starts `bytes`, or none.
[[nodiscard]] std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);
// "image/png" or "image/jpeg".
std::string_view image_media_type(ImageFormat format);

struct ImageLimits {
  std::uint32_t max_width = 4096;
  std::uint32_t max_height = 4096;
  // What the decoder may reserve for the picture and its own work areas.
  std::size_t max_memory = 64u << 20;
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// Receives a decoded image as 8-bit RGB rows (3 bytes a pixel), top to bottom.
class RgbRowSink {
 public:
  virtual ~RgbRowSink() = default;
  // Called once before the first row: the image's own size and the size of the rows to come
  // (smaller when the decoder reduced a JPEG while decoding it). False stops the decode.
  virtual bool begin(ImageSize image, ImageSize rows) = 0;
  virtual void row(std::span<const std::uint8_t> rgb) = 0;
};

// Decodes the whole image and discards the pixels: success only when it is a PNG or JPEG
// within the limits that decodes without error or warning. (A JPEG's every coefficient is
// decoded, but its pixels are made at 1/8 of the size, as nothing looks at them.)
[[nodiscard]] Status check_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits);

// Decodes the whole image into `sink` as RGB (alpha dropped, 16-bit samples reduced, grey
// and palettes expanded). A JPEG may be reduced by its decoder (1/2, 1/4 or 1/8) as long as
// its height divided by the reduction stays at least `min_rows_height`: the rows are then
// at least that high, and at least as wide as the image scaled to that height (rounded to
// the nearest); 0 keeps the full size.
[[nodiscard]] Status decode_rgb_rows(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                                     std::uint32_t min_rows_height, RgbRowSink& sink);

}  // namespace reelhaul
