// Images made to be expensive while staying inside every declared limit (file size, width,
// height, decoder memory): each is refused or accepted as an ordinary decoder would, in bounded
// processor time and without a large allocation, through the whole poster path (the check
// that makes the data URL, then the list thumbnail). The files are made here at run time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_images.h"
#include "thread_cpu_clock.h"
#include "workspace/image_data_url.h"

#if defined(__SANITIZE_ADDRESS__)
#define REELHAUL_COUNTS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REELHAUL_COUNTS_ALLOCATIONS 1
#endif
#endif

#ifdef REELHAUL_COUNTS_ALLOCATIONS
// The sanitizer runtime's allocator interface (g++ installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using testing::JpegSpec;
using testing::make_jpeg;
using testing::make_png;
using testing::png_chunk;
using testing::png_start;
using testing::PngKind;

// ---------------------------------------------------------------------------------------------
// The largest amount of memory held at once while a piece of work runs, counted through the
// address sanitizer's allocation hooks (every malloc of the program and of libpng, zlib and
// libjpeg goes through them). Without the sanitizer nothing is counted.

#ifdef REELHAUL_COUNTS_ALLOCATIONS
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void on_malloc(const volatile void*, std::size_t size) {
  const std::int64_t now = live_bytes += static_cast<std::int64_t>(size);
  std::int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}
void on_free(const volatile void* pointer) {
  live_bytes -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
}
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
#endif

struct Cost {
  std::chrono::nanoseconds cpu{};
  std::optional<std::int64_t> peak_bytes;  // more than held before; none when not counted
};

template <class Work>
Cost cost_of(Work&& work) {
  Cost cost;
#ifdef REELHAUL_COUNTS_ALLOCATIONS
  const std::int64_t before = live_bytes.load();
  peak_bytes = before;
#endif
  cost.cpu = testing::cpu_time_of(work);
#ifdef REELHAUL_COUNTS_ALLOCATIONS
  if (hooks_installed) cost.peak_bytes = peak_bytes.load() - before;
#endif
  return cost;
}

// What a fetch thread does with a poster: the data URL (which checks the image), then its list
// thumbnail. Gives whether the image was accepted.
bool poster_path(const std::string& bytes) {
  auto url = image_data_url(bytes);
  if (!url) return false;
  return jpeg_data_url(*url).has_value();
}

// ---------------------------------------------------------------------------------------------
// Compressed streams of mostly zeros, made without compressing gigabytes: after a full flush a
// deflate encoder starts afresh, so the compressed form of 16 MiB of zeros that follows it can
// be repeated as often as wanted, each copy decoding to another 16 MiB of zeros.

constexpr std::size_t kZeroBlock = 16u << 20;

std::string deflate_flushed(z_stream& z, std::string_view input, std::size_t zeros) {
  std::string out;
  std::vector<unsigned char> buffer(1u << 16);
  const std::string chunk(1u << 20, '\0');
  auto run = [&](std::string_view piece, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  run(input, Z_NO_FLUSH);
  for (std::size_t done = 0; done < zeros; done += chunk.size()) {
    run(std::string_view(chunk).substr(0, std::min(chunk.size(), zeros - done)), Z_NO_FLUSH);
  }
  run({}, Z_FULL_FLUSH);
  return out;
}

// A zlib stream of `prefix` (all zero bytes) followed by `blocks` times 16 MiB of zeros.
std::string zeros_stream(std::size_t prefix, std::size_t blocks) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::string stream = deflate_flushed(z, std::string(prefix, '\0'), 0);
  const std::string block = deflate_flushed(z, {}, kZeroBlock);
  deflateEnd(&z);
  for (std::size_t i = 0; i < blocks; ++i) stream += block;
  stream += std::string("\x03\x00", 2);  // a last, empty block
  // Adler-32 of n zero bytes: the byte sum stays 1, the sum of sums is n.
  const std::uint64_t total = prefix + blocks * kZeroBlock;
  const std::uint32_t adler = static_cast<std::uint32_t>(total % 65521) << 16 | 1u;
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>(adler >> shift));
  return stream;
}

std::size_t compressed_block_size() {
  return zeros_stream(0, 1).size() - zeros_stream(0, 0).size();
}

TEST(HostileImage, StreamsOfZerosInflateToWhatTheyClaim) {
  const std::string stream = zeros_stream(4, 1);
  std::vector<unsigned char> out(kZeroBlock + 4 + 1);
  uLongf length = static_cast<uLongf>(out.size());
  ASSERT_EQ(uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(stream.data()),
                       static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(length, kZeroBlock + 4);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length),
                          [](unsigned char c) { return c == 0; }));
  EXPECT_LT(compressed_block_size(), kZeroBlock / 1000);
}

// A 1 x 1 black RGB PNG whose single IDAT holds its one row (filter byte and pixel) followed by
// `trailing_blocks` x 16 MiB of zeros, or `trailing_bytes` of them.
std::string png_with_trailing_data(std::size_t trailing_blocks, std::size_t trailing_bytes = 0) {
  std::string idat;
  if (trailing_blocks > 0) {
    idat = zeros_stream(4, trailing_blocks);
  } else {
    const std::string raw(4 + trailing_bytes, '\0');
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    idat.resize(length);
    compress(reinterpret_cast<Bytef*>(idat.data()), &length,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    idat.resize(length);
  }
  return png_start(1, 1) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// The signature, an IHDR, and a chunk of `type` declaring 2^31 - 1 bytes of which 8 follow:
// 49 bytes in all.
std::string png_declaring_a_huge_chunk(std::string_view type) {
  std::string png = png_start(1, 1);
  png += std::string("\x7f\xff\xff\xff", 4);
  png += type;
  png += std::string(8, 'x');
  return png;
}

// A valid 1 x 1 PNG with as many zTXt chunks as fit in the file size limit, each inflating to
// `blocks` x 16 MiB of text.
std::string png_with_compressed_text(std::size_t blocks) {
  const std::string text = std::string("Comment\0\0", 9) + zeros_stream(0, blocks);
  const std::string tail = png_with_trailing_data(0).substr(png_start(1, 1).size());
  std::string png = png_start(1, 1);
  const std::string chunk = png_chunk("zTXt", text);
  while (png.size() + chunk.size() + tail.size() <= kMaxImageFileBytes) png += chunk;
  return png + tail;
}

TEST(HostileImage, EachIsDecidedInBoundedTimeAndMemory) {
  // Ordinary images of the largest picture, against which the costly ones are measured: an
  // RGB PNG, and a progressive grey JPEG with the usual scans (six passes over the picture).
  const std::string ordinary_png = make_png({.width = 4096, .height = 4096});
  const std::string ordinary_jpeg =
      make_jpeg({.width = 4096, .height = 4096, .progressive = true, .grayscale = true});
  ASSERT_FALSE(ordinary_png.empty());
  ASSERT_FALSE(ordinary_jpeg.empty());
  auto reference = [](const std::string& bytes) {
    std::chrono::nanoseconds best = std::chrono::hours(1);
    for (int round = 0; round < 2; ++round) {
      bool accepted = false;
      best = std::min(best, cost_of([&] { accepted = poster_path(bytes); }).cpu);
      EXPECT_TRUE(accepted);
    }
    return best;
  };
  const auto png_time = reference(ordinary_png);
  const auto jpeg_time = reference(ordinary_jpeg);

  // Trailing IDAT data: as many 16 MiB blocks as the file size allows (about 4 GiB).
  const std::size_t trailing_blocks =
      std::min<std::size_t>(256, (kMaxImageFileBytes - 200) / compressed_block_size());

  struct Case {
    std::string name;
    std::string bytes;
    bool accepted;
    // The processor time allowed: `factor` times that of `reference` (the ordinary image of
    // the same picture size), or `limit` when there is none.
    std::chrono::nanoseconds reference{};
    double factor = 0;
    std::chrono::nanoseconds limit = 1s;
  };
  std::vector<Case> cases = {
      {.name = "tEXt declaring 2 GiB",
       .bytes = png_declaring_a_huge_chunk("tEXt"),
       .accepted = false},
      {.name = "zTXt declaring 2 GiB",
       .bytes = png_declaring_a_huge_chunk("zTXt"),
       .accepted = false},
      {.name = "iTXt declaring 2 GiB",
       .bytes = png_declaring_a_huge_chunk("iTXt"),
       .accepted = false},
      {.name = "sPLT declaring 2 GiB",
       .bytes = png_declaring_a_huge_chunk("sPLT"),
       .accepted = false},
      {.name = "iCCP declaring 2 GiB",
       .bytes = png_declaring_a_huge_chunk("iCCP"),
       .accepted = false},
      {.name = "private chunk declaring 2 GiB",
       .bytes = png_declaring_a_huge_chunk("prIv"),
       .accepted = false},
      // Text the check never reads: the picture itself is fine.
      {.name = "zTXt chunks of 64 MiB each filling 4 MiB",
       .bytes = png_with_compressed_text(4),
       .accepted = true},
      {.name = "1 x 1 PNG whose IDAT goes on for 4 GiB",
       .bytes = png_with_trailing_data(trailing_blocks),
       .accepted = false},
      {.name = "1 x 1 PNG whose IDAT goes on for 1 KiB",
       .bytes = png_with_trailing_data(0, 1024),
       .accepted = false},
      {.name = "16-bit RGBA interlaced PNG of 4096 x 4096",
       .bytes =
           make_png({.width = 4096, .height = 4096, .kind = PngKind::Rgba16, .interlaced = true}),
       .accepted = true,
       .reference = png_time,
       // Eight bytes a pixel against the reference's three, gathered from seven interlace
       // passes: 4.6 to 4.8 times the reference in an optimised build (under 3 with the
       // sanitizers, which slow the reference more), up to 6.5 on a busy machine. A cost that
       // grows with anything but the picture goes far beyond 8.
       .factor = 8},
      {.name = "progressive grey JPEG of 4096 x 4096 with 499 AC scans",
       .bytes = make_jpeg({.width = 4096,
                           .height = 4096,
                           .progressive = true,
                           .grayscale = true,
                           .ac_scans = 499}),
       .accepted = false,
       .reference = jpeg_time,
       .factor = 2},
      // A DC scan and 15 AC scans: as many passes over the picture as the decoder allows.
      {.name = "progressive grey JPEG of 4096 x 4096 with 15 AC scans",
       .bytes = make_jpeg(
           {.width = 4096, .height = 4096, .progressive = true, .grayscale = true, .ac_scans = 15}),
       .accepted = true,
       .reference = jpeg_time,
       .factor = 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    ASSERT_LE(c.bytes.size(), kMaxImageFileBytes);
    bool accepted = false;
    Cost cost = cost_of([&] { accepted = poster_path(c.bytes); });
    EXPECT_EQ(accepted, c.accepted);
    const auto allowed =
        c.factor > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(c.reference * c.factor)
                     : c.limit;
    // A busy machine inflates one measure (2.5 times the usual for the 15-scan JPEG, once,
    // with another process on its processor; the interlaced PNG's best of three rounds at 8.6
    // times its reference beside 8 busy loops and eight other tests) and never deflates it; the
    // references are the best of two rounds. So a case over its bound is decided again, up to
    // seven times, and its best round counts: a cost that grows with anything but the picture
    // is over on every round.
    for (int round = 1; round < testing::kMostTimingRounds && cost.cpu > allowed; ++round) {
      const Cost again = cost_of([&] { accepted = poster_path(c.bytes); });
      EXPECT_EQ(accepted, c.accepted);
      cost.cpu = std::min(cost.cpu, again.cpu);
    }
    EXPECT_LE(cost.cpu, allowed) << "took " << cost.cpu.count() / 1'000'000
                                 << " ms of processor time";
    if (cost.peak_bytes) {
      EXPECT_LE(*cost.peak_bytes, static_cast<std::int64_t>(kArtworkLimits.max_memory))
          << "held " << *cost.peak_bytes / (1 << 20) << " MiB at once";
    }
    std::printf("%-55s %s %6lld ms, peak %lld KiB\n", c.name.c_str(),
                accepted ? "accepted" : "refused ",
                static_cast<long long>(cost.cpu.count() / 1'000'000),
                static_cast<long long>(cost.peak_bytes.value_or(-1024) / 1024));
  }
  std::printf("ordinary 4096 x 4096 PNG %lld ms, progressive grey JPEG %lld ms\n",
              static_cast<long long>(png_time.count() / 1'000'000),
              static_cast<long long>(jpeg_time.count() / 1'000'000));
}

}  // namespace
}  // namespace reelhaul
