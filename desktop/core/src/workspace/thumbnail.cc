/*
 * Makes a JPEG thumbnail: `decode_rgb_rows` pushes RGB rows into an `AreaReducer`, which averages
 * them down to `thumbnail_size` with exact integer area weights, and `encode_jpeg` compresses the
 * result with libjpeg into memory. The reducer needs `begin` once, then one `row` per source line;
 * `complete` must hold before `pixels` is used. A libjpeg error longjmps back into whichever
 * `JpegEncoder` method set the jump, and that method returns false.
 */
#include "workspace/thumbnail.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace reelhaul {

namespace {

// How the source pixels of one axis cover the target pixels, when the axis is reduced (or
// kept). In units where a source pixel is `to` long and a target pixel `from` long, source
// pixel j spans [j*to, (j+1)*to) and overlaps at most two target pixels: `first[j]` with
// weight `w0[j]` and the next with `w1[j]`. The weights of one target pixel add up to `from`.
struct AxisCover {
  std::vector<std::uint32_t> first, w0, w1;

  // Example with from 3 and to 2: j=0 gives target 0, weights 2 and 0; j=1 gives target 0 with 1
  // and target 1 with 1; j=2 gives target 1 with 2. Each target totals 3.
  AxisCover(std::uint32_t from, std::uint32_t to) : first(from), w0(from), w1(from) {
    for (std::uint64_t j = 0; j < from; ++j) {
      std::uint64_t begin = j * to, end = (j + 1) * to;
      std::uint64_t target = begin / from;
      std::uint64_t target_end = (target + 1) * from;
      first[j] = static_cast<std::uint32_t>(target);
      w0[j] = static_cast<std::uint32_t>(std::min(end, target_end) - begin);
      w1[j] = static_cast<std::uint32_t>(end - begin - w0[j]);
    }
  }
};

class AreaReducer final : public RgbRowSink {
 public:
  // The covers are built from the decoder's row size, which may already be smaller than `image`.
  bool begin(ImageSize image, ImageSize rows) override {
    target_ = thumbnail_size(image);
    source_ = rows;
    // Only reductions: a decoder's reduced rows are never smaller than the target.
    if (source_.width < target_.width || source_.height < target_.height) return false;
    across_.emplace(source_.width, target_.width);
    down_.emplace(source_.height, target_.height);
    line_.assign(std::size_t{target_.width} * 3, 0);
    current_.assign(line_.size(), 0);
    next_.assign(line_.size(), 0);
    out_.reserve(std::size_t{target_.width} * target_.height * 3);
    return true;
  }

  void row(std::span<const std::uint8_t> rgb) override {
    // Rows past the announced height are dropped.
    if (y_ >= source_.height) return;
    std::fill(line_.begin(), line_.end(), 0);
    const auto& a = *across_;
    for (std::uint32_t x = 0; x < source_.width; ++x) {
      std::uint64_t* t = &line_[std::size_t{a.first[x]} * 3];
      const std::uint8_t* p = &rgb[std::size_t{x} * 3];
      for (int c = 0; c < 3; ++c) t[c] += std::uint64_t{a.w0[x]} * p[c];
      if (a.w1[x] != 0) {
        for (int c = 0; c < 3; ++c) t[3 + c] += std::uint64_t{a.w1[x]} * p[c];
      }
    }
    const auto& d = *down_;
    // The horizontal sums in `line_` are weighted vertically into `current_`, and any spill into
    // `next_`.
    for (std::size_t i = 0; i < line_.size(); ++i) current_[i] += d.w0[y_] * line_[i];
    if (d.w1[y_] != 0) {
      // This source row ends the current target row and starts the next one.
      for (std::size_t i = 0; i < line_.size(); ++i) next_[i] += d.w1[y_] * line_[i];
      emit();
    } else if (y_ + 1 == source_.height ||
               (std::uint64_t{y_} + 1) * target_.height % source_.height == 0) {
      emit();
    }
    ++y_;
  }

  bool complete() const {
    // A decoder that stops early leaves fewer rows, and `make_thumbnail` then fails.
    return y_ == source_.height && out_.size() == std::size_t{target_.width} * target_.height * 3;
  }
  ImageSize size() const { return target_; }
  const std::vector<std::uint8_t>& pixels() const { return out_; }

 private:
  void emit() {
    // The weights of one target pixel add up to source width times source height, so dividing by
    // that gives the mean, and adding half of it rounds to nearest.
    const std::uint64_t area = std::uint64_t{source_.width} * source_.height;
    for (auto v : current_) out_.push_back(static_cast<std::uint8_t>((v + area / 2) / area));
    // The spilled part becomes the start of the next target row.
    current_.swap(next_);
    std::fill(next_.begin(), next_.end(), 0);
  }

  ImageSize target_, source_;
  std::optional<AxisCover> across_, down_;
  std::vector<std::uint64_t> line_, current_, next_;
  std::vector<std::uint8_t> out_;
  std::uint32_t y_ = 0;
};

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's `error_exit` must not return; `err` points at `mgr`, the first member of `JpegErrors`,
// so the cast reaches `jump`.
[[noreturn]] void on_error(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

class JpegEncoder {
 public:
  JpegEncoder() {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    std::memset(&errors_, 0, sizeof errors_);
    cinfo_.err = jpeg_std_error(&errors_.mgr);
    errors_.mgr.error_exit = on_error;
  }
  ~JpegEncoder() {
    jpeg_destroy_compress(&cinfo_);
    std::free(buffer_);
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  bool start(ImageSize size, int quality) {
    // Each method sets its own jump, because a `jmp_buf` is dead once the function that filled it
    // returns.
    if (setjmp(errors_.jump)) return false;
    jpeg_create_compress(&cinfo_);
    // libjpeg allocates `buffer_` and sets `length_`; the destructor frees it with `std::free`.
    jpeg_mem_dest(&cinfo_, &buffer_, &length_);
    cinfo_.image_width = size.width;
    cinfo_.image_height = size.height;
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    jpeg_start_compress(&cinfo_, TRUE);
    return true;
  }

  bool write_row(const std::uint8_t* row) {
    if (setjmp(errors_.jump)) return false;
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
    return jpeg_write_scanlines(&cinfo_, rows, 1) == 1;
  }

  bool finish() {
    if (setjmp(errors_.jump)) return false;
    jpeg_finish_compress(&cinfo_);
    return true;
  }

  // The bytes are complete only after `finish` succeeded.
  std::vector<std::uint8_t> bytes() const { return {buffer_, buffer_ + length_}; }

 private:
  jpeg_compress_struct cinfo_;
  JpegErrors errors_;
  unsigned char* buffer_ = nullptr;
  unsigned long length_ = 0;
};

}  // namespace

ImageSize thumbnail_size(ImageSize image, std::uint32_t height) {
  if (image.height <= height) return image;
  // The width is rounded to nearest through a doubled quotient: 1998x1080 at height 270 gives
  // twice = 999, width 500.
  std::uint64_t twice = std::uint64_t{image.width} * height * 2 / image.height;
  auto width = static_cast<std::uint32_t>((twice + 1) / 2);
  return {std::max<std::uint32_t>(width, 1), height};
}

Result<std::vector<std::uint8_t>> make_thumbnail(std::span<const std::uint8_t> bytes,
                                                 const ImageLimits& limits) {
  AreaReducer reducer;
  if (auto decoded = decode_rgb_rows(bytes, limits, kThumbnailHeight, reducer); !decoded) {
    return std::unexpected(decoded.error());
  }
  // A decode that reported success but fed too few rows is caught here.
  if (!reducer.complete()) return fail("Thumbnail could not be made");
  return encode_jpeg(reducer.pixels(), reducer.size(), kThumbnailQuality);
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb, ImageSize size,
                                              int quality) {
  const std::size_t stride = std::size_t{size.width} * 3;
  // An empty image or a buffer of the wrong length is refused before libjpeg is touched.
  if (size.width == 0 || size.height == 0 || rgb.size() != stride * size.height) {
    return fail("JPEG encoding: pixels do not match the size");
  }
  JpegEncoder encoder;
  if (!encoder.start(size, quality)) return fail("JPEG encoding failed");
  for (std::uint32_t y = 0; y < size.height; ++y) {
    if (!encoder.write_row(rgb.data() + y * stride)) return fail("JPEG encoding failed");
  }
  if (!encoder.finish()) return fail("JPEG encoding failed");
  return encoder.bytes();
}

}  // namespace reelhaul
