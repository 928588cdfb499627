/*
 * Draws demo pictures into an RGBA raster and encodes them as PNG or JPEG in memory. Text is first
 * folded by capitals to upper-case ASCII, then drawn with a 5 x 7 bitmap font in cells six units
 * wide, each unit `scale` pixels square; characters missing from the font draw blank but still
 * take a cell. Posters stack a gradient, a sun, three rows of hills and a wrapped, shadowed title.
 * Logos draw a soft rounded tile on transparency with up to two initials, and wordmarks centre a
 * name on a band. Each encoder gives an empty string when its library reports an error.
 */
#include "demo/demo_images.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace reelhaul::demo {
namespace {

// One font entry: seven rows, top to bottom, of five characters each, where '#' marks a lit cell.
struct Glyph {
  char letter;
  std::array<const char*, 7> rows;
};

// A plain 5 x 7 capital font.
constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
};

// Linear search of kFont. It gives nullptr for any character without a glyph, space included, and
// draw_text skips those characters, leaving a blank cell.
const Glyph* glyph_of(char c) {
  for (const auto& g : kFont) {
    if (g.letter == c) return &g;
  }
  return nullptr;
}

// Upper-case ASCII letters for the text: Latin-1 letters lose their accents, other
// characters become spaces (drawn blank).
std::string capitals(std::string_view text) {
  // Indexed by code point minus 0xC0; the spaces in it mark code points with no plain letter, and
  // those draw blank.
  static constexpr std::string_view kLatin1 =
      "AAAAAAECEEEEIIIIDNOOOOO OUUUUY SAAAAAAECEEEEIIIIDNOOOOO OUUUUY Y";  // U+00C0..U+00FF
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
      ++i;
      continue;
    }
    // Length of a UTF-8 sequence, taken from its lead byte; continuation bytes and invalid lead
    // bytes count as one byte. A sequence cut off by the end of the text is shortened to what
    // remains.
    std::size_t length = (c & 0xe0) == 0xc0   ? 2
                         : (c & 0xf0) == 0xe0 ? 3
                         : (c & 0xf8) == 0xf0 ? 4
                                              : 1;
    if (i + length > text.size()) length = text.size() - i;
    unsigned code = 0;
    // Only two-byte sequences are decoded, because all of U+00C0..U+00FF take two bytes. Longer
    // sequences and stray bytes keep code 0 and become one space each. Example: bytes C3 A9 give
    // (0x03 << 6) | 0x29 = 0xE9, which is index 0x29 of kLatin1.
    if (length == 2) code = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu);
    out.push_back(code >= 0xc0 && code <= 0xff ? kLatin1[code - 0xc0] : ' ');
    i += length;
  }
  return out;
}

// Per-channel linear interpolation, rounded to the nearest value: t = 0 gives a and t = 1 gives b.
// Example: channels 100 and 200 at t = 0.25 give 125. The difference is computed in int, so it may
// be negative.
Rgb mix(Rgb a, Rgb b, double t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Moves c the fraction f of the way to black; f = 0.35 keeps 65% of each channel.
Rgb darker(Rgb c, double f) {
  return mix(c, Rgb{0, 0, 0}, f);
}

// The words of a title split into lines of at most `columns` characters.
std::vector<std::string> wrap(const std::string& text, std::size_t columns) {
  // Splits on single spaces and drops the empty words that repeated spaces produce. A word longer
  // than `columns` still gets a line of its own and is not broken. Example with columns 10: "THE
  // LONG NIGHT" gives "THE LONG" and "NIGHT", since 8 + 1 + 5 > 10.
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Takes the first character of up to two space-separated words. A word whose first character has
// no glyph, or is '-' or '\'', gives no initial, even when its later letters are drawable. If no
// initial is found, "R" is used. Example: "the night" gives "TN".
std::string initials(std::string_view name) {
  const std::string caps = capitals(name);
  std::string out;
  bool start = true;
  for (char c : caps) {
    if (c == ' ') {
      start = true;
    } else if (start && glyph_of(c) != nullptr && c != '-' && c != '\'') {
      if (out.size() < 2) out.push_back(c);
      start = false;
    } else {
      start = false;
    }
  }
  return out.empty() ? "R" : out;
}

// Antialiased disc. Each pixel in the bounding box, widened by one pixel and clipped to the
// raster, is blended with coverage radius - d + 0.5 clamped to [0, 1], where d is the distance
// from the pixel's centre. Pixels whose centre lies within radius - 0.5 are fully covered, and
// those beyond radius + 0.5 are untouched.
void draw_circle(Raster& p, double cx, double cy, double radius, Rgb color) {
  const int x0 = std::max(0, static_cast<int>(cx - radius - 1));
  const int x1 = std::min(p.width - 1, static_cast<int>(cx + radius + 1));
  const int y0 = std::max(0, static_cast<int>(cy - radius - 1));
  const int y1 = std::min(p.height - 1, static_cast<int>(cy + radius + 1));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      p.blend(x, y, color, std::clamp(radius - d + 0.5, 0.0, 1.0));
    }
  }
}

}  // namespace

// Four bytes per pixel, rows from the top, all zero, so a new raster is black and fully
// transparent.
Raster::Raster(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}

// Overwrites rather than blends, alpha included, over the rectangle clipped to the raster. A
// rectangle that is empty or lies wholly outside the raster changes nothing.
void Raster::fill(int x, int y, int w, int h, Rgb color, std::uint8_t alpha) {
  for (int row = std::max(0, y); row < std::min(height, y + h); ++row) {
    for (int col = std::max(0, x); col < std::min(width, x + w); ++col) {
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
      px[0] = color.r;
      px[1] = color.g;
      px[2] = color.b;
      px[3] = alpha;
    }
  }
}

void Raster::blend(int x, int y, Rgb color, double coverage) {
  // A pixel off the raster, or coverage of zero or less, leaves the raster unchanged; coverage
  // above 1 counts as 1.
  if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
  std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  if (px[3] == 0) {  // on transparency the colour keeps its value and takes the coverage
    px[0] = color.r;
    px[1] = color.g;
    px[2] = color.b;
    px[3] = static_cast<std::uint8_t>(std::lround(255 * std::min(coverage, 1.0)));
    return;
  }
  // On a pixel that is already painted, the colour is mixed by coverage and the alpha only rises.
  // Example: alpha 100 under coverage 0.5 takes max(100, 127.5) = 127.5, which the cast truncates
  // to 127.
  const Rgb under{px[0], px[1], px[2]};
  const Rgb out = mix(under, color, std::min(coverage, 1.0));
  px[0] = out.r;
  px[1] = out.g;
  px[2] = out.b;
  px[3] = static_cast<std::uint8_t>(std::max<double>(px[3], 255 * std::min(coverage, 1.0)));
}

// Each character takes six units, five drawn and one gap, less the trailing gap: three characters
// at scale 2 are 3 * 6 * 2 - 2 = 34 pixels wide. The width is measured after capitals, so a
// two-byte letter counts once, as draw_text draws it.
int text_width(std::string_view text, int scale) {
  const std::string caps = capitals(text);
  return caps.empty() ? 0 : static_cast<int>(caps.size()) * 6 * scale - scale;
}

// (x, y) is the top-left corner of the first cell. Each lit cell is painted as a scale x scale
// square with fill, so text overwrites the pixels beneath it.
void draw_text(Raster& picture, std::string_view text, int x, int y, int scale, Rgb color) {
  const std::string caps = capitals(text);
  for (std::size_t i = 0; i < caps.size(); ++i) {
    const Glyph* g = glyph_of(caps[i]);
    if (g == nullptr) continue;
    // Characters without a glyph were skipped above, but i still counts them, so they leave a gap
    // of one cell.
    const int left = x + static_cast<int>(i) * 6 * scale;
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (g->rows[row][col] == '#') {
          picture.fill(left + col * scale, y + row * scale, scale, scale, color);
        }
      }
    }
  }
}

Raster draw_poster(std::string_view title, Rgb top, Rgb bottom, int width, int height) {
  Raster p(width, height);
  for (int y = 0; y < height; ++y) {
    // One-pixel rows blend from `top` toward `bottom`; since y / height stays below 1, the last
    // row stops just short of `bottom`.
    p.fill(0, y, width, 1, mix(top, bottom, static_cast<double>(y) / height));
  }
  draw_circle(p, width * 0.68, height * 0.36, width * 0.16, mix(Rgb{255, 236, 180}, top, 0.15));
  // Three rows of hills, each darker than the one behind it.
  for (int layer = 0; layer < 3; ++layer) {
    // Later layers start 7% of the height lower and are 20% darker, and they cover the lower part
    // of the layers drawn before them.
    const Rgb shade = darker(bottom, 0.35 + 0.2 * layer);
    const double base = height * (0.55 + 0.07 * layer);
    for (int x = 0; x < width; ++x) {
      // The crest swings 5% of the height on a sine whose frequency and phase differ for each
      // layer. Each column is filled from its crest down by `height` pixels, and fill clips that
      // at the bottom edge.
      const double crest =
          base - height * 0.05 * std::sin(x * (0.011 + 0.004 * layer) + layer * 1.7);
      p.fill(x, static_cast<int>(crest), 1, height, shade);
    }
  }
  const std::string caps = capitals(title);
  const int margin = width / 12;
  // The scale is at least 2, at most width / 60, and no larger than lets ten characters fit
  // between the margins. Example at width 600: margin 50, scale min(10, 500 / 60 = 8) = 8, so each
  // line holds 500 / 48 = 10 characters.
  const int scale = std::max(2, std::min(width / 60, (width - 2 * margin) / (6 * 10)));
  const auto lines = wrap(caps, static_cast<std::size_t>((width - 2 * margin) / (6 * scale)));
  // The text block ends one margin above the bottom edge, with nine units per line: seven drawn
  // and two of gap.
  int y = height - margin - static_cast<int>(lines.size()) * 9 * scale;
  for (const auto& line : lines) {
    const int x = (width - text_width(line, scale)) / 2;
    // The dark shadow is drawn first, offset by half a unit, so that the light text drawn next
    // lies over it.
    draw_text(p, line, x + scale / 2, y + scale / 2, scale, Rgb{20, 20, 28});
    draw_text(p, line, x, y, scale, Rgb{250, 248, 240});
    y += 9 * scale;
  }
  return p;
}

Raster draw_logo(std::string_view name, Rgb tile, int size) {
  Raster p(size, size);  // transparent
  const double radius = size * 0.18;
  const double inset = size * 0.06;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Distance outside a rounded square, for a soft edge.
      const double cx = std::clamp(x + 0.5, inset + radius, size - inset - radius);
      const double cy = std::clamp(y + 0.5, inset + radius, size - inset - radius);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The tile shades from `tile` at the top toward 30% darker at the bottom.
      p.blend(x, y, mix(tile, darker(tile, 0.3), static_cast<double>(y) / size),
              std::clamp(radius - d + 0.5, 0.0, 1.0));
    }
  }
  const std::string letters = initials(name);
  // Two letters use size / 16 and one letter size / 10. At size 160, two letters get scale 10 and
  // are 2 * 6 * 10 - 10 = 110 pixels wide. When the scale comes out as 0, fill draws nothing.
  const int scale = size / (letters.size() > 1 ? 16 : 10);
  draw_text(p, letters, (size - text_width(letters, scale)) / 2, (size - 7 * scale) / 2, scale,
            Rgb{255, 255, 255});
  return p;
}

Raster draw_wordmark(std::string_view name, Rgb band, int width, int height) {
  Raster p(width, height);
  p.fill(0, 0, width, height, Rgb{250, 250, 246});
  p.fill(0, height / 5, width, height * 3 / 5, band);
  const std::string caps = capitals(name);
  // The scale is at most height / 14 and small enough to keep the name within 90% of the width,
  // but never below 1, so a long name may overrun and be clipped by fill.
  const int scale = std::max(
      1, std::min(height / 14, (width * 9 / 10) / std::max(1, 6 * static_cast<int>(caps.size()))));
  draw_text(p, caps, (width - text_width(caps, scale)) / 2, (height - 7 * scale) / 2, scale,
            Rgb{255, 255, 255});
  return p;
}

namespace {

// libpng write callback: appends each chunk to the std::string that encode_png set as the io
// pointer.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::string encode_png(const Raster& picture) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this setjmp. The structs are then freed and an empty
  // string is returned.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_png_bytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows go in order from the raster's top, each width * 4 bytes, matching the 8-bit RGBA header.
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// `manager` must stay the first member: jpeg_failed casts libjpeg's error-manager pointer back to
// the whole struct to reach `jump`.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit with a jump back into encode_jpeg.
void jpeg_failed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

}  // namespace

std::string encode_jpeg(const Raster& picture, int quality) {
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_failed;
  // jpeg_mem_dest allocates and grows this buffer; it is freed here on both the success path and
  // the error path.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The row is built before setjmp so that nothing needing destruction is created after it.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
  // On a libjpeg error, control returns here with a nonzero value; the compressor and any output
  // buffer are freed, and an empty string is returned.
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Transparent pixels are laid on white: JPEG has no alpha.
    const std::uint8_t* src =
        picture.rgba.data() + static_cast<std::size_t>(cinfo.next_scanline) * picture.width * 4;
    for (int x = 0; x < picture.width; ++x) {
      const unsigned a = src[x * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        // Composites onto white as (c * a + 255 * (255 - a)) / 255: a = 0 gives 255, a = 255 keeps
        // c, and c = 0 at a = 128 gives 255 * 127 / 255 = 127.
        row[x * 3 + c] = static_cast<std::uint8_t>((src[x * 4 + c] * a + 255 * (255 - a)) / 255);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The encoded bytes are copied into the string before the library's buffer is freed.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace reelhaul::demo
