// Fetched images made into data URLs: only whole PNG and JPEG files within the size,
// dimension and memory limits; and the list thumbnail made from them.
#include "workspace/image_data_url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib/base64.h"
#include "support/test_images.h"
#include "workspace/thumbnail.h"

namespace reelhaul {
namespace {

using testing::JpegSpec;
using testing::make_jpeg;
using testing::make_png;
using testing::Pattern;
using testing::PngKind;
using testing::PngSpec;

// Takes the string by value so the caller's copy stays whole; every use here passes keep below the
// size, so resize only shortens.
std::string truncated(std::string bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A file is either refused or given back as its own bytes, base64-encoded, behind the media type
// of its format. The format comes from the content, since a PNG after one extra byte is refused.
TEST(ImageDataUrl, AcceptsWholePngAndJpegFilesAndRefusesEverythingElse) {
  const std::string jpeg = make_jpeg({.width = 64, .height = 48});
  const std::string png = make_png({.width = 64, .height = 48});
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(png.empty());
  std::string corrupt_jpeg = jpeg;
  corrupt_jpeg.insert(corrupt_jpeg.size() / 2, "\xFF\xD9garbage");  // an early end of image
  std::string bad_crc_png = png;
  bad_crc_png[20] ^= 0x01;  // inside IHDR

  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> media_type;
  };
  // Widths and heights of 4096 pass and 4097 fail on either side and in both formats. A header
  // declaring a picture without its pixels is refused, so the whole file must decode to be
  // accepted.
  const Case cases[] = {
      {"rgb png", png, "image/png"},
      {"rgba png", make_png({.kind = PngKind::Rgba}), "image/png"},
      {"interlaced png", make_png({.width = 33, .height = 17, .interlaced = true}), "image/png"},
      {"grey png", make_png({.kind = PngKind::Gray}), "image/png"},
      {"palette png", make_png({.kind = PngKind::Palette}), "image/png"},
      {"16-bit png", make_png({.kind = PngKind::Rgb16}), "image/png"},
      {"baseline jpeg", jpeg, "image/jpeg"},
      {"progressive jpeg", make_jpeg({.width = 40, .height = 40, .progressive = true}),
       "image/jpeg"},
      {"grey jpeg", make_jpeg({.grayscale = true}), "image/jpeg"},
      {"png 4096 wide", make_png({.width = 4096, .height = 2}), "image/png"},
      {"png 4097 x 10", make_png({.width = 4097, .height = 10}), std::nullopt},
      {"png 10 x 4097", make_png({.width = 10, .height = 4097}), std::nullopt},
      {"jpeg 4097 x 8", make_jpeg({.width = 4097, .height = 8}), std::nullopt},
      {"png declaring 100000 x 100000", testing::png_declaring(100000, 100000), std::nullopt},
      {"png declaring 4096 x 4096 without its pixels", testing::png_declaring(4096, 4096),
       std::nullopt},
      {"truncated jpeg", truncated(jpeg, jpeg.size() * 2 / 3), std::nullopt},
      {"jpeg without its end marker", truncated(jpeg, jpeg.size() - 2), std::nullopt},
      {"jpeg header only", truncated(jpeg, 300), std::nullopt},
      {"jpeg with an early end marker", corrupt_jpeg, std::nullopt},
      {"truncated png", truncated(png, png.size() - 30), std::nullopt},
      {"png without IEND", truncated(png, png.size() - 12), std::nullopt},
      {"png with a damaged header", bad_crc_png, std::nullopt},
      {"gif", testing::gif_file(), std::nullopt},
      {"webp", testing::webp_file(), std::nullopt},
      {"svg", testing::svg_file(), std::nullopt},
      {"png signature only", std::string("\x89PNG\r\n\x1a\n", 8), std::nullopt},
      {"jpeg signature only", "\xFF\xD8\xFF", std::nullopt},
      {"empty", "", std::nullopt},
      {"png after a byte", " " + png, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = image_data_url(c.bytes);
    // ASSERT rather than EXPECT: a URL where none is expected would go on to dereference an empty
    // media_type.
    ASSERT_EQ(url.has_value(), c.media_type.has_value());
    if (!url) continue;
    // The file itself, not a re-encoding.
    EXPECT_EQ(*url, "data:" + *c.media_type + ";base64," + base64_encode(c.bytes));
  }
}

// pad_png grows a PNG to exactly the byte count asked for, so 4'194'304 bytes (4 MiB) passes and
// one byte more is refused.
TEST(ImageDataUrl, FileSizeLimitIsExactlyFourMebibytes) {
  const std::string png = make_png({.width = 8, .height = 8});
  ASSERT_FALSE(png.empty());
  const std::string at_limit = testing::pad_png(png, 4'194'304);
  ASSERT_EQ(at_limit.size(), 4'194'304u);
  EXPECT_TRUE(image_data_url(at_limit));
  EXPECT_FALSE(image_data_url(testing::pad_png(png, 4'194'305)));
}

// A 4096 x 4096 RGBA PNG and a progressive colour JPEG of the same size must both fit the default
// decoder memory.
TEST(ImageDataUrl, LargestPictureIsAcceptedWithinTheDecoderMemory) {
  EXPECT_TRUE(image_data_url(make_png({.width = 4096, .height = 4096, .kind = PngKind::Rgba})));
  EXPECT_TRUE(image_data_url(make_jpeg({.width = 4096, .height = 4096, .progressive = true})));
}

TEST(ImageDataUrl, ProgressiveJpegNeedingMoreThanTheDecoderMemoryIsRefused) {
  // A multi-scan JPEG keeps every coefficient of the picture until the last scan: 4096 x 4096
  // with full-resolution colour needs 96 MiB of them.
  const std::string big = make_jpeg(
      {.width = 4096, .height = 4096, .progressive = true, .full_chroma = true, .quality = 50});
  ASSERT_FALSE(big.empty());
  // The file is within the size limit, so the refusal can come only from the memory the decoder
  // would need.
  ASSERT_LE(big.size(), kMaxImageFileBytes);
  EXPECT_FALSE(image_data_url(big));
  // The same bytes pass check_image once max_memory is raised to 128 MiB, so it is the memory
  // limit of image_data_url that refuses them.
  EXPECT_TRUE(check_image(std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()),
                          {.max_memory = 128u << 20}));
}

// Runs the whole path, data URL then thumbnail, and decodes the thumbnail's JPEG. A refusal at
// either step gives an empty DecodedJpeg.
testing::DecodedJpeg thumbnail_of(const std::string& image_bytes) {
  auto url = image_data_url(image_bytes);
  if (!url) return {};
  auto thumb = jpeg_data_url(*url);
  if (!thumb) return {};
  return testing::decode_jpeg(testing::data_url_bytes(*thumb, "image/jpeg"));
}

// The height becomes 160 and the width is scaled in proportion, never below 1, while images 160
// high or lower keep their size. For example, 1000 x 1500 gives 1000 * 160 / 1500 = 106.7, so 107,
// and 4096 x 161 gives 4070.6, so 4071. 3 x 960 gives 0.5 and 2 x 960 gives 0.33, both held at 1.
TEST(Thumbnail, SizesFollowTheHeightOf160) {
  struct Case {
    ImageSize image;
    ImageSize thumbnail;
  };
  const Case cases[] = {
      {{1000, 1500}, {107, 160}}, {{200, 100}, {200, 100}}, {{160, 160}, {160, 160}},
      {{4096, 2160}, {303, 160}}, {{1, 4096}, {1, 160}},    {{4096, 161}, {4071, 160}},
      {{3, 960}, {1, 160}},       {{2, 960}, {1, 160}},     {{1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height));
    EXPECT_EQ(thumbnail_size(c.image), c.thumbnail);
  }
}

// Whatever the source format or colour model, the thumbnail decodes to three components, so grey
// JPEGs come out as RGB.
TEST(Thumbnail, IsAnRgbJpegOfTheExpectedSize) {
  struct Case {
    std::string name;
    std::string bytes;
    ImageSize size;
  };
  const Case cases[] = {
      {"jpeg poster", make_jpeg({.width = 1000, .height = 1500}), {107, 160}},
      {"small png keeps its size", make_png({.width = 200, .height = 100}), {200, 100}},
      {"interlaced png", make_png({.width = 300, .height = 450, .interlaced = true}), {107, 160}},
      {"grey jpeg", make_jpeg({.width = 170, .height = 170, .grayscale = true}), {160, 160}},
      {"wide jpeg", make_jpeg({.width = 4096, .height = 2160}), {303, 160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = thumbnail_of(c.bytes);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(ImageSize(t.width, t.height), c.size);
    EXPECT_EQ(t.components, 3);
  }
}

TEST(Thumbnail, EveryAcceptedJpegGetsOneWhateverItsHeight) {
  // The decoder reduces a JPEG by 1/2, 1/4 or 1/8 on the way; just below 160 times one of
  // them the reduced rows would be narrower than the thumbnail, so such heights must be
  // reduced less. Both sides of every boundary, in two widths.
  std::vector<std::uint32_t> heights = {161, 318, 319, 320, 321, 636, 637, 638, 639, 640, 641};
  // 1272 to 1281 step one by one across 1280, which is 160 times 8.
  for (std::uint32_t h = 1272; h <= 1281; ++h) heights.push_back(h);
  heights.push_back(4096);
  for (std::uint32_t width : {1000u, 2000u}) {
    // Each height must be accepted and must give exactly the size thumbnail_size computes for it.
    for (std::uint32_t height : heights) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      const std::string jpeg = make_jpeg({.width = width, .height = height});
      ASSERT_TRUE(image_data_url(jpeg));
      auto t = thumbnail_of(jpeg);
      ASSERT_TRUE(t.ok);
      EXPECT_EQ(ImageSize(t.width, t.height), thumbnail_size({width, height}));
    }
  }
}

TEST(Thumbnail, TransparencyIsDroppedNotBlended) {
  // Fully transparent red: dropping alpha keeps red; blending would give black or white.
  auto t = thumbnail_of(
      make_png({.width = 300, .height = 300, .kind = PngKind::Rgba, .fill = {220, 30, 40, 0}}));
  ASSERT_TRUE(t.ok);
  ASSERT_EQ(t.components, 3);
  // The index of the centre pixel in the row-major RGB buffer: row height / 2, column width / 2,
  // three bytes a pixel.
  std::size_t centre = (std::size_t{t.height / 2} * t.width + t.width / 2) * 3;
  // A tolerance of 6 leaves room for the lossy coding of the thumbnail JPEG.
  EXPECT_NEAR(t.pixels[centre], 220, 6);
  EXPECT_NEAR(t.pixels[centre + 1], 30, 6);
  EXPECT_NEAR(t.pixels[centre + 2], 40, 6);
}

TEST(Thumbnail, ReductionAveragesTheAreaEachPixelCovers) {
  // Columns alternate white and black; every thumbnail pixel covers as many of each, so an
  // area average is an even grey everywhere, where sampling would give stripes or black.
  const testing::Rgba white{255, 255, 255, 255};
  struct Case {
    std::string name;
    std::string bytes;
  };
  // The JPEG uses full-resolution colour and quality 100 so that the one-pixel stripes stay sharp
  // in the source before the reduction.
  const Case cases[] = {
      {"png",
       make_png({.width = 1600, .height = 1600, .pattern = Pattern::ColumnStripes, .fill = white})},
      {"jpeg", make_jpeg({.width = 1600,
                          .height = 1600,
                          .full_chroma = true,
                          .pattern = Pattern::ColumnStripes,
                          .fill = white,
                          .quality = 100})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = thumbnail_of(c.bytes);
    ASSERT_TRUE(t.ok);
    // 1600 is ten times 160, so each thumbnail pixel covers ten columns, five white and five
    // black.
    ASSERT_EQ(ImageSize(t.width, t.height), ImageSize(160, 160));
    int lowest = 255, highest = 0;
    for (auto v : t.pixels) {
      lowest = std::min<int>(lowest, v);
      highest = std::max<int>(highest, v);
    }
    // Half of 255 is about 127; the band from 120 to 135 leaves room for JPEG error while ruling
    // out stripes or black.
    EXPECT_GE(lowest, 120);
    EXPECT_LE(highest, 135);
  }
}

// Only a base64 data URL of a whole image the check accepts gives a thumbnail. A plain data URL,
// bad base64, a GIF, a cut-off PNG, a URL one character short and an empty string all give none.
TEST(Thumbnail, AnythingButAnImageDataUrlGivesNone) {
  const std::string png = make_png({});
  const std::string url = *image_data_url(png);
  for (std::string text :
       {std::string("data:image/png,abc"), std::string("data:image/png;base64,!!!!"),
        std::string("data:image/png;base64,") + base64_encode(testing::gif_file()),
        std::string("data:image/png;base64,") + base64_encode(png.substr(0, 40)),
        url.substr(0, url.size() - 1), std::string()}) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_FALSE(jpeg_data_url(text));
  }
  EXPECT_TRUE(jpeg_data_url(url));
}

}  // namespace
}  // namespace reelhaul
