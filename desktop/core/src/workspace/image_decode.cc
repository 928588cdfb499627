#include "workspace/image_decode.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace reelhaul {

// Both libraries report errors by a long jump back to the function that set it up. Each
// step below is one small function that sets its own jump point and holds nothing with a
// destructor, so a jump never skips a C++ object; buffers live in the callers.

namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};

// A progressive JPEG may hold any number of scans, each a pass over the blocks of the
// components it codes, and a scan that codes nothing costs a few bytes of file but still a
// pass over every block: a few hundred of them cost many times what the picture itself
// costs. Ordinary files pass over the blocks of the picture 4 to 6 times in all (libjpeg's
// usual scripts: 10 scans for colour, 6 for grey); the decoder allows 16 passes' worth.
constexpr std::uint64_t kMaxJpegBlockPasses = 16;

bool fits(std::size_t count, std::size_t each, std::size_t budget) {
  return each == 0 || count <= budget / each;
}

// ---------------------------------------------------------------------------------------------
// JPEG

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Level -1 is a warning: premature end of data, corrupt data, bad markers. libjpeg would go
// on and paint the missing part grey; here it ends the decode.
void jpeg_on_message(j_common_ptr cinfo, int level) {
  if (level < 0) jpeg_on_error(cinfo);
}

// Counts the blocks of every scan as it starts (the library calls this at least once per
// scan while it reads a multi-scan file) against kMaxJpegBlockPasses passes over the picture.
struct JpegProgress {
  jpeg_progress_mgr mgr;  // first, so that the library's pointer is this record's
  int scan = 0;
  std::uint64_t blocks = 0;
};

std::uint64_t component_blocks(const jpeg_component_info& component) {
  return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

void jpeg_on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  if (decompress->input_scan_number == progress->scan) return;
  progress->scan = decompress->input_scan_number;
  std::uint64_t picture = 0;
  for (int i = 0; i < decompress->num_components; ++i) {
    picture += component_blocks(decompress->comp_info[i]);
  }
  for (int i = 0; i < decompress->comps_in_scan; ++i) {
    progress->blocks += component_blocks(*decompress->cur_comp_info[i]);
  }
  if (progress->blocks > kMaxJpegBlockPasses * picture) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message,
                  "scans pass over the picture more than %d times",
                  static_cast<int>(kMaxJpegBlockPasses));
    std::longjmp(errors->jump, 1);
  }
}

class JpegDecoder {
 public:
  JpegDecoder() {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    std::memset(&errors_, 0, sizeof errors_);
    cinfo_.err = jpeg_std_error(&errors_.mgr);
    errors_.mgr.error_exit = jpeg_on_error;
    errors_.mgr.emit_message = jpeg_on_message;
    progress_ = {};
    progress_.mgr.progress_monitor = jpeg_on_progress;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  bool read_header(std::span<const std::uint8_t> bytes, std::size_t max_memory) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    cinfo_.progress = &progress_.mgr;
    cinfo_.mem->max_memory_to_use = static_cast<long>(max_memory);
    jpeg_mem_src(&cinfo_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return jpeg_read_header(&cinfo_, TRUE) == JPEG_HEADER_OK;
  }

  // Chooses the output: RGB (CMYK for CMYK files, converted row by row) when `rgb`, else the
  // library's own choice; and the largest reduction 1/d with image height / d >= `min_height`
  // (not merely its rounded-up row count), so that the reduced rows are also at least as wide
  // as the image scaled to `min_height` rows, rounded to the nearest.
  bool plan(bool rgb, std::uint32_t min_height) {
    if (setjmp(errors_.jump)) return false;
    if (rgb) {
      cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
      cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
    }
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = 1;
    if (min_height > 0) {
      for (unsigned denom : {8u, 4u, 2u}) {
        if (cinfo_.image_height / denom >= min_height) {
          cinfo_.scale_denom = denom;
          break;
        }
      }
    }
    jpeg_calc_output_dimensions(&cinfo_);
    return true;
  }

  bool start() {
    if (setjmp(errors_.jump)) return false;
    return jpeg_start_decompress(&cinfo_) == TRUE;
  }

  bool read_row(std::uint8_t* row) {
    if (setjmp(errors_.jump)) return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&cinfo_, rows, 1) == 1;
  }

  bool finish() {
    if (setjmp(errors_.jump)) return false;
    return jpeg_finish_decompress(&cinfo_) == TRUE;
  }

  const jpeg_decompress_struct& info() const { return cinfo_; }
  bool cmyk() const { return cmyk_; }
  std::string message() const { return errors_.message; }

 private:
  jpeg_decompress_struct cinfo_;
  JpegErrors errors_;
  JpegProgress progress_;
  bool cmyk_ = false;
};

// Adobe's CMYK JPEGs store inverted values: 255 is no ink.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned c = cmyk[4 * i], m = cmyk[4 * i + 1], y = cmyk[4 * i + 2], k = cmyk[4 * i + 3];
    if (!inverted) {
      c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    }
    rgb[3 * i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgb[3 * i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgb[3 * i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

Status decode_jpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                   std::uint32_t min_height, RgbRowSink* sink) {
  JpegDecoder jpeg;
  auto damaged = [&]() { return fail("Damaged JPEG image: " + jpeg.message()); };
  if (!jpeg.read_header(bytes, limits.max_memory)) return damaged();
  const auto& info = jpeg.info();
  if (info.image_width > limits.max_width || info.image_height > limits.max_height) {
    return fail("JPEG image of " + std::to_string(info.image_width) + " x " +
                std::to_string(info.image_height) + " pixels is larger than allowed");
  }
  // A check decodes every coefficient of the file, which is where damage shows, but has no use
  // for full-size pixels: it asks for the smallest output the decoder can give.
  if (!jpeg.plan(sink != nullptr, sink ? min_height : 1)) return damaged();
  const std::size_t width = info.output_width;
  const std::size_t components = static_cast<std::size_t>(info.output_components);
  if (!fits(width, components, limits.max_memory / 2)) return fail("JPEG rows too large");
  std::vector<std::uint8_t> row(width * components);
  std::vector<std::uint8_t> rgb(jpeg.cmyk() ? width * 3 : 0);
  // The decoder's own work areas are reserved here, within `max_memory`.
  if (!jpeg.start()) return damaged();
  if (sink && !sink->begin({info.image_width, info.image_height},
                           {info.output_width, info.output_height})) {
    return fail("Image refused by its reader");
  }
  for (std::uint32_t y = 0; y < info.output_height; ++y) {
    if (!jpeg.read_row(row.data())) return damaged();
    if (!sink) continue;
    if (jpeg.cmyk()) {
      cmyk_to_rgb(row.data(), rgb.data(), width, info.saw_Adobe_marker);
      sink->row(rgb);
    } else {
      sink->row(row);
    }
  }
  if (!jpeg.finish()) return damaged();
  return {};
}

// ---------------------------------------------------------------------------------------------
// PNG

// libpng reads the file strictly in order, so the reader knows which bytes it hands over are
// IDAT data. After the last row libpng inflates whatever the compressed stream still holds (a
// few hundred bytes of file can inflate to gigabytes); once the rows are done, the reader lets
// only a small budget of IDAT data through and then stops the decode.
class PngInput {
 public:
  explicit PngInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // False when fewer than `count` bytes are left or the IDAT budget after the rows is spent.
  bool read(std::uint8_t* out, std::size_t count) {
    if (bytes_.size() - pos_ < count) return false;
    const std::size_t idat = idat_bytes(pos_, pos_ + count);
    if (rows_done_) {
      idat_after_rows_ += idat;
      if (idat_after_rows_ > trailing_budget_) return false;
    }
    std::memcpy(out, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
  }

  // From now on at most `budget` bytes of IDAT data may be read.
  void rows_done(std::size_t budget) {
    rows_done_ = true;
    trailing_budget_ = budget;
  }

 private:
  // How many bytes of [from, to) are IDAT data, following the chunks as they come.
  std::size_t idat_bytes(std::size_t from, std::size_t to) {
    std::size_t count = 0;
    while (from < to) {
      while (next_chunk_ <= from) {
        if (bytes_.size() - next_chunk_ < 8) return count;  // truncated: libpng fails on it
        const std::uint8_t* header = bytes_.data() + next_chunk_;
        const std::size_t length = std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                                   std::size_t{header[2]} << 8 | header[3];
        idat_ = std::memcmp(header + 4, "IDAT", 4) == 0;
        data_begin_ = next_chunk_ + 8;
        data_end_ = data_begin_ + length;
        next_chunk_ = data_end_ + 4;  // after the CRC
      }
      const std::size_t stop = std::min(to, next_chunk_);
      if (idat_) {
        const std::size_t begin = std::max(from, data_begin_), end = std::min(stop, data_end_);
        if (begin < end) count += end - begin;
      }
      from = stop;
    }
    return count;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t next_chunk_ = sizeof kPngSignature;
  std::size_t data_begin_ = 0, data_end_ = 0;
  bool idat_ = false;
  bool rows_done_ = false;
  std::size_t idat_after_rows_ = 0, trailing_budget_ = 0;
};

struct PngErrors {
  char message[200] = {};
};

[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

// What libpng still reports as warnings once benign errors are errors (a bad CRC on an ancillary
// chunk it skips, for one) does not touch the pixels.
void png_on_warning(png_structp, png_const_charp) {}

void png_read_input(png_structp png, png_bytep out, std::size_t count) {
  if (!static_cast<PngInput*>(png_get_io_ptr(png))->read(out, count)) {
    png_error(png, "unexpected end of file, or image data after the last row");
  }
}

// Chunks libpng would otherwise read although decoding the picture needs none of them: text
// (compressed text is inflated, twice), colour profiles (inflated), suggested palettes,
// gamma and the rest. With tRNS among them: transparency is dropped anyway.
constexpr png_byte kTransparencyChunk[] = {'t', 'R', 'N', 'S', '\0'};

class PngDecoder {
 public:
  PngDecoder(std::span<const std::uint8_t> bytes) : input_(bytes) {}
  ~PngDecoder() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  bool read_header(const ImageLimits& limits) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, png_on_error, png_on_warning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    if (!info_) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    // libpng reports a chunk longer than the allocation limit, data past the end of the
    // picture and damaged chunks it could step over as "benign" errors, by default only
    // warnings while reading: here they end the decode.
    png_set_benign_errors(png_, 0);
    png_set_user_limits(png_, limits.max_width, limits.max_height);
    png_set_chunk_malloc_max(png_, limits.max_memory);
    // Every chunk but IHDR, PLTE, IDAT and IEND is stepped over unread (its CRC still checked).
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kTransparencyChunk, 1);
    png_set_read_fn(png_, &input_, png_read_input);
    png_read_info(png_, info_);
    return true;
  }

  // With `rgb`, every image becomes 8-bit RGB: palettes and low-depth grey expanded, 16-bit
  // samples reduced, transparency dropped. A check reads the rows as they are stored.
  bool plan(bool rgb) {
    if (setjmp(png_jmpbuf(png_))) return false;
    if (rgb) {
      png_set_expand(png_);
      png_set_strip_16(png_);
      png_set_gray_to_rgb(png_);
      png_set_strip_alpha(png_);
    }
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    return true;
  }

  bool read_row(std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row, nullptr);
    return true;
  }

  bool finish() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_end(png_, nullptr);
    return true;
  }

  // Called before the last row is read: libpng ends the compressed stream within that call.
  void last_row_next() {
    input_.rows_done(kTrailingIdatBytes + 2 * (std::size_t{width()} * 8 + 1));
  }

  std::uint32_t width() const { return png_get_image_width(png_, info_); }
  std::uint32_t height() const { return png_get_image_height(png_, info_); }
  std::size_t row_bytes() const { return png_get_rowbytes(png_, info_); }
  int passes() const { return passes_; }
  std::string message() const { return errors_.message; }

 private:
  // What the end of the compressed stream may still take after the data of the last row
  // (up to twice its largest raw size): inflating it costs at most about 64 MiB of output.
  static constexpr std::size_t kTrailingIdatBytes = 64u << 10;

  PngInput input_;
  PngErrors errors_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passes_ = 1;
};

Status decode_png(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                  RgbRowSink* sink) {
  PngDecoder png(bytes);
  auto damaged = [&]() { return fail("Damaged PNG image: " + png.message()); };
  if (!png.read_header(limits)) return damaged();
  const std::uint32_t width = png.width(), height = png.height();
  if (width > limits.max_width || height > limits.max_height) {
    return fail("PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than allowed");
  }
  if (!png.plan(sink != nullptr)) return damaged();
  const std::size_t row_bytes = png.row_bytes();
  if (sink ? row_bytes != std::size_t{width} * 3 : row_bytes > std::size_t{width} * 8) {
    return fail("PNG rows of an unexpected form");
  }
  // An interlaced image arrives in seven passes over the picture, so a reader of finished
  // rows needs the whole picture; a check only needs a row to decode into.
  const bool whole = sink && png.passes() > 1;
  const std::size_t rows = whole ? height : 1;
  if (!fits(rows, row_bytes, limits.max_memory)) {
    return fail("PNG image needs more memory than allowed");
  }
  std::vector<std::uint8_t> buffer(rows * row_bytes);
  if (sink && !sink->begin({width, height}, {width, height})) {
    return fail("Image refused by its reader");
  }
  std::span<const std::uint8_t> all(buffer);
  for (int pass = 0; pass < png.passes(); ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      if (pass + 1 == png.passes() && y + 1 == height) png.last_row_next();
      std::uint8_t* row = buffer.data() + (whole ? y * row_bytes : 0);
      if (!png.read_row(row)) return damaged();
      if (sink && !whole) sink->row(all.subspan(0, row_bytes));
    }
  }
  if (!png.finish()) return damaged();
  if (whole) {
    for (std::uint32_t y = 0; y < height; ++y) sink->row(all.subspan(y * row_bytes, row_bytes));
  }
  return {};
}

Status decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
              std::uint32_t min_height, RgbRowSink* sink) {
  auto format = sniff_image_format(bytes);
  if (!format) return fail("Not a PNG or JPEG image");
  if (*format == ImageFormat::Png) return decode_png(bytes, limits, sink);
  return decode_jpeg(bytes, limits, min_height, sink);
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes) {
  auto starts_with = [&](std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() &&
           std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
  };
  if (starts_with(kPngSignature)) return ImageFormat::Png;
  if (starts_with(kJpegSignature)) return ImageFormat::Jpeg;
  return std::nullopt;
}

std::string_view image_media_type(ImageFormat format) {
  return format == ImageFormat::Png ? "image/png" : "image/jpeg";
}

Status check_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  return decode(bytes, limits, 0, nullptr);
}

Status decode_rgb_rows(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                       std::uint32_t min_rows_height, RgbRowSink& sink) {
  return decode(bytes, limits, min_rows_height, &sink);
}

}  // namespace reelhaul
