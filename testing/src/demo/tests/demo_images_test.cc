// The demo's picture encoders and its small font.
#include "demo/demo_images.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>

namespace reelhaul::demo {
namespace {

// The decoded RGBA pixels of a PNG, or an empty vector.
std::vector<std::uint8_t> png_pixels(const std::string& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// The decoded RGB pixels of a JPEG (libjpeg's default error handling: a broken file ends the
// test program, which fails the test as well).
std::vector<std::uint8_t> jpeg_pixels(const std::string& bytes, int& width, int& height) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

TEST(DemoImages, PngKeepsEveryPixelAndItsTransparency) {
  Raster picture = draw_logo("Cinéma Lumière", {196, 48, 64}, 64);
  picture.fill(0, 0, 3, 2, {1, 2, 3}, 77);  // a translucent corner
  int width = 0;
  int height = 0;
  const auto pixels = png_pixels(encode_png(picture), width, height);
  ASSERT_EQ(width, 64);
  ASSERT_EQ(height, 64);
  EXPECT_EQ(pixels, picture.rgba);
  EXPECT_EQ(pixels[3], 77);
  // The logo's tile leaves the edges transparent and fills the middle.
  EXPECT_EQ(pixels[(63 * 64 + 63) * 4 + 3], 0);
  EXPECT_EQ(pixels[(32 * 64 + 8) * 4 + 3], 255);
}

TEST(DemoImages, JpegKeepsTheColoursAndLaysTransparencyOnWhite) {
  Raster picture(40, 20);
  picture.fill(0, 0, 20, 20, {200, 40, 40});  // opaque red on the left, transparent right
  int width = 0;
  int height = 0;
  const auto pixels = jpeg_pixels(encode_jpeg(picture, 95), width, height);
  ASSERT_EQ(width, 40);
  ASSERT_EQ(height, 20);
  auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
  const std::uint8_t* red = &pixels[(10 * 40 + 5) * 3];
  const std::uint8_t* white = &pixels[(10 * 40 + 35) * 3];
  EXPECT_TRUE(near(red[0], 200) && near(red[1], 40) && near(red[2], 40))
      << int(red[0]) << "," << int(red[1]) << "," << int(red[2]);
  EXPECT_TRUE(near(white[0], 255) && near(white[1], 255) && near(white[2], 255));
}

TEST(DemoImages, TextIsDrawnInCapitalsWithoutAccents) {
  struct Case {
    const char* text;
    const char* same_as;
  };
  for (const Case c :
       {Case{.text = "Étoiles", .same_as = "ETOILES"}, Case{.text = "ciné", .same_as = "CINE"},
        Case{.text = "Ñ 9", .same_as = "N 9"}}) {
    SCOPED_TRACE(c.text);
    Raster a(200, 20);
    Raster b(200, 20);
    draw_text(a, c.text, 1, 1, 2, {255, 255, 255});
    draw_text(b, c.same_as, 1, 1, 2, {255, 255, 255});
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_EQ(text_width(c.text, 2), text_width(c.same_as, 2));
  }
  // "I" is a bar with serifs: its stem is lit, the space beside it is not.
  Raster i(10, 10);
  draw_text(i, "I", 0, 0, 1, {255, 255, 255});
  EXPECT_EQ(i.rgba[(3 * 10 + 2) * 4], 255);
  EXPECT_EQ(i.rgba[(3 * 10 + 0) * 4], 0);
  EXPECT_EQ(text_width("AB", 3), (6 + 5) * 3);
}

}  // namespace
}  // namespace reelhaul::demo
