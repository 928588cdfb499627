// Fetched images: the check that makes a data URL, and the poster path after it. Whatever is
// accepted gets its list thumbnail, of the size the picture gives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "workspace/image_data_url.h"
#include "workspace/thumbnail.h"

namespace {

class SizeOnly final : public reelhaul::RgbRowSink {
 public:
  bool begin(reelhaul::ImageSize image, reelhaul::ImageSize) override {
    image_ = image;
    return true;
  }
  void row(std::span<const std::uint8_t>) override {}
  reelhaul::ImageSize image() const { return image_; }

 private:
  reelhaul::ImageSize image_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::span<const std::uint8_t> bytes(data, size);
  const bool checked = check_image(bytes, kArtworkLimits).has_value();
  auto url = image_data_url(bytes);
  FUZZ_CHECK(url.has_value() == (checked && size <= kMaxImageFileBytes));
  if (!url) return 0;
  FUZZ_CHECK(url->starts_with("data:image/png;base64,") ||
             url->starts_with("data:image/jpeg;base64,"));
  auto thumbnail = make_thumbnail(bytes, kArtworkLimits);
  FUZZ_CHECK(thumbnail.has_value());
  SizeOnly image, made;
  FUZZ_CHECK(decode_rgb_rows(bytes, kArtworkLimits, kThumbnailHeight, image));
  FUZZ_CHECK(decode_rgb_rows(*thumbnail, kArtworkLimits, 0, made));
  FUZZ_CHECK(made.image() == thumbnail_size(image.image()));
  FUZZ_CHECK(jpeg_data_url(*url).has_value());
  return 0;
}
