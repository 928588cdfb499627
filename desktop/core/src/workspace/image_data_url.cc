/*
 * Turns image bytes into data URLs for the page. The file is checked by signature, size and a full
 * decode, then its own bytes are base64-encoded. The thumbnail URL is made by decoding such a URL
 * and re-encoding as JPEG.
 */
#include "workspace/image_data_url.h"

#include "lib/base64.h"
#include "workspace/thumbnail.h"

namespace reelhaul {

namespace {

std::string data_url(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  std::string url = "data:";
  url += media_type;
  url += ";base64,";
  url += base64_encode(bytes);
  return url;
}

}  // namespace

std::optional<std::string> image_data_url(std::span<const std::uint8_t> bytes) {
  // The size bound comes first, so an oversized file is never decoded.
  if (bytes.size() > kMaxImageFileBytes) return std::nullopt;
  auto format = sniff_image_format(bytes);
  if (!format) return std::nullopt;
  if (!check_image(bytes, kArtworkLimits)) return std::nullopt;
  return data_url(image_media_type(*format), bytes);
}

std::optional<std::string> image_data_url(std::string_view bytes) {
  return image_data_url(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> jpeg_data_url(std::string_view url) {
  constexpr std::string_view kMark = ";base64,";
  auto mark = url.find(kMark);
  // Only the text after ";base64," is used; the media type before it is not read.
  if (mark == std::string_view::npos) return std::nullopt;
  auto bytes = base64_decode(url.substr(mark + kMark.size()));
  if (!bytes) return std::nullopt;
  // The result is always labelled image/jpeg, whatever the source format.
  auto thumbnail = make_thumbnail(*bytes, kArtworkLimits);
  if (!thumbnail) return std::nullopt;
  return data_url("image/jpeg", *thumbnail);
}

}  // namespace reelhaul
