// Images made by the tests themselves (libpng and libjpeg), so no picture is checked in:
// PNG and JPEG files of any size and kind, a PNG that only declares its size, the signatures
// of formats the program refuses, and a plain decoder to look at what the program wrote.
// On a library failure a maker gives an empty text; tests assert on that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul::testing {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class PngKind : std::uint8_t { Rgb, Rgba, Gray, Palette, Rgb16, Rgba16 };

enum class Pattern : std::uint8_t {
  Fill,           // every pixel `fill`
  Noise,          // random bytes (does not compress)
  ColumnStripes,  // columns alternate between `fill` and black
};

struct PngSpec {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  PngKind kind = PngKind::Rgb;
  bool interlaced = false;
  Pattern pattern = Pattern::Fill;
  Rgba fill{200, 100, 50, 255};
};
std::string make_png(const PngSpec& spec);

struct JpegSpec {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  bool progressive = false;
  bool grayscale = false;
  // Full-resolution colour (4:4:4) instead of the usual halved chroma.
  bool full_chroma = false;
  Pattern pattern = Pattern::Fill;
  Rgba fill{200, 100, 50, 255};
  int quality = 90;
  // With `progressive` and `grayscale`: a DC scan and then this many AC scans instead of the
  // usual script, each coding one coefficient of every block (first its high bits, then one
  // refinement bit a scan), so that nearly every scan is a pass over the picture that costs
  // a few bytes of file. At most 630.
  int ac_scans = 0;
};
std::string make_jpeg(const JpegSpec& spec);

// One PNG chunk: length, type, data and CRC.
std::string png_chunk(std::string_view type, std::string_view data);
// The PNG signature and an IHDR chunk for `width` x `height` 8-bit RGB, not interlaced.
std::string png_start(std::uint32_t width, std::uint32_t height);

// A PNG with a valid signature and IHDR declaring `width` x `height` RGB pixels, followed by
// a tiny IDAT and IEND.
std::string png_declaring(std::uint32_t width, std::uint32_t height);

// `png` with a private ancillary chunk inserted before IEND so that the file is `size`
// bytes long (at least 12 more than `png`).
std::string pad_png(const std::string& png, std::size_t size);

// Files of formats the program refuses (complete, valid files of their kind).
std::string gif_file();
std::string webp_file();
std::string svg_file();

struct DecodedJpeg {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, `components` bytes a pixel
  bool ok = false;
};
DecodedJpeg decode_jpeg(std::string_view bytes);

// The bytes of a data URL's base64 part; empty when it is not "data:<type>;base64,...".
std::string data_url_bytes(std::string_view url, std::string_view media_type);

}  // namespace reelhaul::testing
