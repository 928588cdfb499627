// Artwork benchmark: a 4096 x 2160 JPEG poster (about 4 MiB, the largest file accepted)
// checked and made into a data URL, then reduced to the list thumbnail, as one fetch thread
// does for every poster. Prints the time of both steps together (target: under 150 ms) and
// the peak memory of the process (target: under 64 MiB of decoder limit plus 16 MiB).
//
//   build/release/bench/artwork_bench [--rounds N]
//
// The poster is made in a child process, so its full-size pixels never count in the peak.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_args.h"
#include "workspace/image_data_url.h"
#include "workspace/thumbnail.h"

namespace {

constexpr std::uint32_t kWidth = 4096;
constexpr std::uint32_t kHeight = 2160;
constexpr double kTargetMs = 150.0;
constexpr double kTargetMiB = 64.0 + 16.0;

// Smooth colour fields with fine noise, so the file is about as large as the limit allows.
std::vector<std::uint8_t> poster_pixels() {
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  std::uint64_t state = 12345;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      int noise = static_cast<int>(state >> 59) - 16;
      std::uint8_t* p = &rgb[(std::size_t{y} * kWidth + x) * 3];
      p[0] =
          static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / kWidth) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(
          std::clamp(static_cast<int>(y * 255 / kHeight) + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(
          std::clamp(static_cast<int>(128 + 100 * std::sin((x + y) / 90.0)) + noise, 0, 255));
    }
  }
  return rgb;
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: artwork_bench [--rounds R]\n";
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds") {
      if (!reelhaul::bench::read_option(argc, argv, i, rounds, 1, 10'000)) {
        return reelhaul::bench::print_usage(kUsage, false);
      }
    } else {
      return reelhaul::bench::print_usage(kUsage, reelhaul::bench::asks_for_help(arg));
    }
  }
  const auto path = std::filesystem::temp_directory_path() /
                    ("reelhaul-artwork-bench-" + std::to_string(getpid()) + ".jpg");

  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    // The highest quality whose file still fits the limit: the largest poster accepted.
    auto pixels = poster_pixels();
    std::vector<std::uint8_t> jpeg;
    for (int quality = 98; quality >= 50 && jpeg.empty(); quality -= 2) {
      auto encoded = reelhaul::encode_jpeg(pixels, {kWidth, kHeight}, quality);
      if (!encoded) _exit(1);
      if (encoded->size() <= reelhaul::kMaxImageFileBytes) jpeg = std::move(*encoded);
    }
    if (jpeg.empty()) _exit(1);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
    _exit(out ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "artwork_bench: the poster could not be made\n");
    return 2;
  }
  std::string file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(path);
  std::printf("poster: %u x %u JPEG, %zu bytes (limit %zu)\n", kWidth, kHeight, file.size(),
              reelhaul::kMaxImageFileBytes);
  const double before = peak_mib();

  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    auto url = reelhaul::image_data_url(file);
    if (!url) {
      std::fprintf(stderr, "artwork_bench: the poster was refused\n");
      return 2;
    }
    auto checked = std::chrono::steady_clock::now();
    auto thumbnail = reelhaul::jpeg_data_url(*url);
    auto end = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration<double, std::milli>(end - start).count();
    auto check_ms = std::chrono::duration<double, std::milli>(checked - start).count();
    if (!thumbnail) {
      std::fprintf(stderr, "artwork_bench: no thumbnail\n");
      return 2;
    }
    best = std::min(best, ms);
    std::printf(
        "round %d: %.1f ms (image_data_url %.1f, thumbnail %.1f; data URL %zu bytes, "
        "thumbnail %zu)\n",
        r + 1, ms, check_ms, ms - check_ms, url->size(), thumbnail->size());
  }
  const double peak = peak_mib();
  std::printf("best: %.1f ms (target < %.0f ms)\n", best, kTargetMs);
  std::printf("peak memory: %.1f MiB (%.1f MiB before the first round; target < %.0f MiB)\n", peak,
              before, kTargetMiB);
  return best < kTargetMs && peak < kTargetMiB ? 0 : 1;
}
