#include "workspace/image_decode.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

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

// A progressive JPEG may hold any number of scans, each one a pass over the whole picture;
// ordinary files have about ten.
constexpr int kMaxJpegScans = 500;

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

void jpeg_on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxJpegScans);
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
    progress_.progress_monitor = jpeg_on_progress;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  bool read_header(std::span<const std::uint8_t> bytes, std::size_t max_memory) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    cinfo_.progress = &progress_;
    cinfo_.mem->max_memory_to_use = static_cast<long>(max_memory);
    jpeg_mem_src(&cinfo_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return jpeg_read_header(&cinfo_, TRUE) == JPEG_HEADER_OK;
  }

  // Chooses the output: RGB (CMYK for CMYK files, converted row by row) when `rgb`, else the
  // library's own choice; and the largest reduction that keeps `min_height` rows.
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
        if ((cinfo_.image_height + denom - 1) / denom >= min_height) {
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
  jpeg_progress_mgr progress_;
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

struct PngInput {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

struct PngErrors {
  char message[200] = {};
};

[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

// Ancillary-chunk complaints (a colour profile libpng finds odd, a bad CRC on a text chunk)
// do not touch the pixels; real damage to the picture is an error of its own.
void png_on_warning(png_structp, png_const_charp) {}

void png_read_input(png_structp png, png_bytep out, std::size_t count) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (in->size - in->pos < count) png_error(png, "unexpected end of file");
  std::memcpy(out, in->data + in->pos, count);
  in->pos += count;
}

class PngDecoder {
 public:
  PngDecoder(std::span<const std::uint8_t> bytes) : input_{bytes.data(), bytes.size(), 0} {}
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
    png_set_user_limits(png_, limits.max_width, limits.max_height);
    png_set_chunk_malloc_max(png_, limits.max_memory);
    png_set_read_fn(png_, &input_, png_read_input);
    png_read_info(png_, info_);
    return true;
  }

  // Every image becomes 8-bit RGB: palettes and low-depth grey expanded, transparency dropped.
  bool plan() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_expand(png_);
    png_set_strip_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_strip_alpha(png_);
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

  std::uint32_t width() const { return png_get_image_width(png_, info_); }
  std::uint32_t height() const { return png_get_image_height(png_, info_); }
  std::size_t row_bytes() const { return png_get_rowbytes(png_, info_); }
  int passes() const { return passes_; }
  std::string message() const { return errors_.message; }

 private:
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
  if (!png.plan()) return damaged();
  const std::size_t row_bytes = png.row_bytes();
  if (row_bytes != std::size_t{width} * 3) return fail("PNG rows of an unexpected form");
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
