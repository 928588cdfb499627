/*
 * Makes image files in memory for tests. PNGs go through libpng, which writes into a std::string;
 * JPEGs go through libjpeg's memory destination; small files are built by hand from raw chunks and
 * fixed bytes. Pixels come from pixel_at, fed by a generator with a fixed seed, so the same spec
 * gives the same pixels. On a library error, a longjmp lands at a setjmp in a helper, which
 * returns false; the public maker then frees the library state and returns an empty string.
 * decode_jpeg reads JPEG bytes back into raw rows through the same error path.
 */
#include "support/test_images.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "lib/base64.h"

namespace reelhaul::testing {

namespace {

// Deterministic bytes for noise patterns.
struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Returns the top byte of the state, one byte per call; each Noise pixel takes four calls.
  std::uint8_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint8_t>(state >> 56);
  }
};

Rgba pixel_at(Pattern pattern, const Rgba& fill, std::uint32_t x, Lcg& noise) {
  switch (pattern) {
    case Pattern::Fill:
      return fill;
    case Pattern::Noise:
      return {noise.next(), noise.next(), noise.next(), noise.next()};
    case Pattern::ColumnStripes:
      // The black columns keep fill's alpha; x = 0 is fill, x = 1 black, x = 2 fill again.
      return x % 2 == 0 ? fill : Rgba{0, 0, 0, fill.a};
  }
  return fill;
}

void png_write_to_string(png_structp png, png_bytep data, std::size_t length) {
  // The io pointer is the std::string that make_png passed to png_set_write_fn; each write appends
  // to it.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void png_flush_nothing(png_structp) {}

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for a set bit, one bit a round.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

}  // namespace

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  // The length counts only the data, and the CRC covers type and data but not the length, so empty
  // data gives a 12-byte chunk.
  put_u32(chunk, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type) + std::string(data);
  chunk += body;
  put_u32(chunk, crc32_of(body));
  return chunk;
}

namespace {

// Writes rows of `spec` into an already set-up png struct; returns false on error.
bool write_png_rows(png_structp png, png_infop info, const PngSpec& spec) {
  // libpng jumps back here on an error and the function returns false; the setjmp must sit in a
  // frame that is still active while the library writes.
  if (setjmp(png_jmpbuf(png))) return false;
  int color = PNG_COLOR_TYPE_RGB, depth = 8, channels = 3, sample = 1;
  switch (spec.kind) {
    case PngKind::Rgb:
      break;
    case PngKind::Rgba:
      color = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4;
      break;
    case PngKind::Gray:
      color = PNG_COLOR_TYPE_GRAY, channels = 1;
      break;
    case PngKind::Palette:
      color = PNG_COLOR_TYPE_PALETTE, channels = 1;
      break;
    case PngKind::Rgb16:
      depth = 16, sample = 2;
      break;
    case PngKind::Rgba16:
      color = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4, depth = 16, sample = 2;
      break;
  }
  png_set_IHDR(png, info, spec.width, spec.height, depth, color,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette index 0 is black and index 1 is the fill colour; values[0] below picks between them.
  png_color palette[2] = {{0, 0, 0}, {spec.fill.r, spec.fill.g, spec.fill.b}};
  if (spec.kind == PngKind::Palette) png_set_PLTE(png, info, palette, 2);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // Must come after png_write_info; it makes png_write_image write the seven Adam7 passes from
  // full rows.
  if (spec.interlaced) png_set_interlace_handling(png);
  // Holds the whole image in one buffer; 16 x 16 Rgba16 takes 16 * 16 * 4 * 2 = 2048 bytes.
  std::vector<std::uint8_t> image(std::size_t{spec.width} * spec.height * channels * sample);
  Lcg noise;
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      Rgba p = pixel_at(spec.pattern, spec.fill, x, noise);
      std::uint8_t values[4] = {p.r, p.g, p.b, p.a};
      if (spec.kind == PngKind::Gray) values[0] = p.g;
      // Any pixel that is not black becomes index 1, so the default Fill gives all 1s and
      // ColumnStripes alternates 1 and 0.
      if (spec.kind == PngKind::Palette) values[0] = (p.r | p.g | p.b) != 0 ? 1 : 0;
      for (int c = 0; c < channels; ++c) {
        // For 16-bit kinds each value is written into both bytes, so 200 becomes 200 * 257 =
        // 51400.
        for (int s = 0; s < sample; ++s) image[i++] = values[c];
      }
    }
  }
  std::vector<png_bytep> rows(spec.height);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    rows[y] = image.data() + std::size_t{y} * spec.width * channels * sample;
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

struct JpegErrors {
  // mgr must stay the first member: cinfo->err points at mgr, and jpeg_on_error casts it to the
  // whole struct to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
[[noreturn]] void jpeg_on_error(j_common_ptr cinfo) {
  // Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp
  // in write_jpeg or read_jpeg.
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

bool write_jpeg(jpeg_compress_struct& cinfo, JpegErrors& errors, const JpegSpec& spec,
                unsigned char** buffer, unsigned long* length, std::vector<std::uint8_t>& row,
                std::vector<jpeg_scan_info>& scans) {
  // The buffers and vectors belong to make_jpeg because longjmp skips the destructors of objects
  // in this frame; the caller still cleans them up.
  if (setjmp(errors.jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, length);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.grayscale ? 1 : 3;
  cinfo.in_color_space = spec.grayscale ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  // A sampling factor of 1 on all three components is 4:4:4.
  if (spec.full_chroma && !spec.grayscale) {
    for (int c = 0; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  if (spec.progressive && spec.grayscale && spec.ac_scans > 0) {
    scans.clear();
    scans.push_back(
        {.comps_in_scan = 1, .component_index = {0}, .Ss = 0, .Se = 0, .Ah = 0, .Al = 0});
    // Bits 9 and up of every coefficient first, then one bit lower a round.
    for (int al = 9; al >= 0 && static_cast<int>(scans.size()) <= spec.ac_scans; --al) {
      // Scans are added only while the count is at most ac_scans, so the script ends with ac_scans
      // + 1 scans; ac_scans = 3 gives the DC scan, then coefficients 1, 2 and 3 at Al = 9. Ten
      // rounds of 63 give the ceiling of 630.
      for (int k = 1; k <= 63 && static_cast<int>(scans.size()) <= spec.ac_scans; ++k) {
        scans.push_back({.comps_in_scan = 1,
                         .component_index = {0},
                         .Ss = k,
                         .Se = k,
                         .Ah = al == 9 ? 0 : al + 1,
                         .Al = al});
      }
    }
    // cinfo keeps a pointer into scans, so the vector must stay unchanged until
    // jpeg_finish_compress.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  Lcg noise;
  const int comps = spec.grayscale ? 1 : 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      Rgba p = pixel_at(spec.pattern, spec.fill, x, noise);
      std::uint8_t values[3] = {p.r, p.g, p.b};
      if (spec.grayscale) values[0] = p.g;
      for (int c = 0; c < comps; ++c) row[std::size_t{x} * comps + c] = values[c];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

bool read_jpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::string_view bytes,
               DecodedJpeg& out) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.components = cinfo.output_components;
  out.pixels.resize(std::size_t{out.width} * out.height * out.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {out.pixels.data() +
                        std::size_t{cinfo.output_scanline} * out.width * out.components};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

std::string make_png(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_write_to_string, png_flush_nothing);
  bool ok = info && write_png_rows(png, info, spec);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok ? out : std::string();
}

std::string make_jpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo;
  // Zeroed so the struct holds no stale pointers if an error jumps out before
  // jpeg_create_compress.
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_on_error;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<std::uint8_t> row(std::size_t{spec.width} * 3);
  std::vector<jpeg_scan_info> scans;
  bool ok = write_jpeg(cinfo, errors, spec, &buffer, &length, row, scans);
  jpeg_destroy_compress(&cinfo);
  // The library's buffer is copied before it is freed; after an early failure buffer is still
  // null, and freeing it does nothing.
  std::string out = ok ? std::string(reinterpret_cast<char*>(buffer), length) : std::string();
  std::free(buffer);
  return out;
}

// Gives 8 signature bytes plus a 25-byte IHDR chunk with 13 data bytes, 33 bytes in all.
std::string png_start(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
}

std::string png_declaring(std::uint32_t width, std::uint32_t height) {
  std::string png = png_start(width, height);
  // The IDAT payload is 8 fixed bytes, so the whole file is 33 + 20 + 12 = 65 bytes.
  png += png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  png += png_chunk("IEND", "");
  return png;
}

std::string pad_png(const std::string& png, std::size_t size) {
  const std::size_t iend = png.size() - 12;
  // The input must end with the empty IEND chunk, 12 bytes long, and the new chunk adds 12 bytes
  // of its own; a 65-byte PNG padded to 100 gets 23 data bytes, 65 + 12 + 23 = 100.
  const std::size_t data = size - png.size() - 12;
  return png.substr(0, iend) + png_chunk("prPd", std::string(data, 'p')) + png.substr(iend);
}

std::string gif_file() {
  // The length is given explicitly because the bytes contain NULs, which would end a plain C
  // string early.
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
      43);
}

std::string webp_file() {
  return std::string(
      "RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88"
      "\xfe\x07\x00",
      34);
}

std::string svg_file() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
         R"(<rect width="10" height="10" fill="red"/></svg>)";
}

DecodedJpeg decode_jpeg(std::string_view bytes) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_on_error;
  DecodedJpeg out;
  // ok is false after any libjpeg error; width, height and pixels may then be only partly set.
  out.ok = read_jpeg(cinfo, errors, bytes, out);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

std::string data_url_bytes(std::string_view url, std::string_view media_type) {
  std::string prefix = "data:" + std::string(media_type) + ";base64,";
  if (!url.starts_with(prefix)) return {};
  auto bytes = base64_decode(url.substr(prefix.size()));
  // A payload that fails to decode gives an empty result, as does an empty payload, so the two
  // cannot be told apart.
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace reelhaul::testing
