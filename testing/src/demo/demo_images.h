// Pictures for the demo services, drawn in code: film posters, recipient and distributor logos,
// encoded as PNG (libpng) or JPEG (libjpeg). Nothing binary is kept in the repository.
//
// Drawing is deterministic: the same arguments give the same bytes. Text is drawn with a small
// built-in 5 x 7 pixel capital-letter font; letters outside A-Z and 0-9 lose their accents or
// are left blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul::demo {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// An 8-bit RGBA picture, rows top to bottom.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4

  Raster(int w, int h);
  void fill(int x, int y, int w, int h, Rgb color, std::uint8_t alpha = 255);
  void blend(int x, int y, Rgb color, double coverage);
};

// Draws `text` (upper-cased) with its top-left corner at (x, y), each font pixel `scale` wide.
void draw_text(Raster& picture, std::string_view text, int x, int y, int scale, Rgb color);
// Width in pixels of `text` drawn at `scale`.
int text_width(std::string_view text, int scale);

// A film poster: a sky gradient, a sun, hills and the title in capitals near the bottom.
Raster draw_poster(std::string_view title, Rgb top, Rgb bottom, int width = 600, int height = 900);
// A square logo: a rounded tile (transparent around it) with the initials of `name`.
Raster draw_logo(std::string_view name, Rgb tile, int size = 256);
// A wide word mark: the name on a coloured band.
Raster draw_wordmark(std::string_view name, Rgb band, int width = 480, int height = 160);

// The encoded file's bytes; an empty text when the encoder fails.
std::string encode_png(const Raster& picture);
std::string encode_jpeg(const Raster& picture, int quality = 88);

}  // namespace reelhaul::demo
