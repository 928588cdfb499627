// SHA-1 verification throughput against `openssl dgst -sha1` on the same files, page cache
// warm, and the peak memory of the verification.
//
//   hash_bench [--size-mib N] [--dir D] [--rounds R] [FILE...]
//
// With no FILE, writes one file of N MiB (default 2048) into D (default /tmp), measures, and
// deletes it. Each round times openssl, then verify_pkl_hashes; the best round of each is
// compared. Exits with status 1 when the ratio is below 0.95, the peak resident memory reaches
// 64 MiB or a digest disagrees; 2 on a wrong option or when openssl fails.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "dcp_validation/hash_verify.h"
#include "lib/digest.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `openssl dgst -sha1 -r` on every file; gives the digests (hex) in order.
std::vector<std::string> openssl_digests(const std::vector<fs::path>& files) {
  std::string command = "openssl dgst -sha1 -r";
  for (const auto& f : files) command += " '" + f.string() + "'";
  std::vector<std::string> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) out.emplace_back(line, 40);
  ::pclose(pipe);
  return out;
}

bool parse_hex(const std::string& hex, reelhaul::Sha1Digest& out) {
  if (hex.size() != 40) return false;
  for (std::size_t i = 0; i < 20; ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return true;
}

fs::path write_sample(const fs::path& dir, std::uint64_t mib) {
  const fs::path path = dir / ("reelhaul-hash-bench-" + std::to_string(::getpid()) + ".bin");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1024 * 1024 / 8);
  for (std::uint64_t i = 0; i < mib && out; ++i) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 2048;
  fs::path dir = "/tmp";
  int rounds = 3;
  std::vector<fs::path> files;
  constexpr const char* kUsage = "usage: hash_bench [--size-mib N] [--dir D] [--rounds R] [FILE...]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size-mib" && i + 1 < argc) {
      const auto mib = reelhaul::bench::parse_count(argv[++i]);
      if (!mib || *mib > (1u << 30)) return reelhaul::bench::print_usage(kUsage, false);
      size_mib = *mib;
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      const auto count = reelhaul::bench::parse_count(argv[++i]);
      if (!count || *count > 1000) return reelhaul::bench::print_usage(kUsage, false);
      rounds = static_cast<int>(*count);
    } else if (arg.starts_with("-")) {
      return reelhaul::bench::print_usage(kUsage, reelhaul::bench::asks_for_help(arg));
    } else {
      files.emplace_back(arg);
    }
  }
  fs::path created;
  if (files.empty()) {
    std::cout << "writing a " << size_mib << " MiB sample file into " << dir << "\n";
    created = write_sample(dir, size_mib);
    files.push_back(created);
  }

  reelhaul::dcp::ScannedSizes sizes;
  reelhaul::dcp::ScannedLocations locations;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string key = "file" + std::to_string(i);
    sizes[key] = fs::file_size(files[i]);
    locations[key] = files[i];
    total += sizes[key];
  }

  // Warm the page cache, and learn the digests the verification must find.
  auto reference = openssl_digests(files);
  if (reference.size() != files.size()) {
    std::cerr << "openssl dgst failed\n";
    return 2;
  }
  reelhaul::dcp::PklHashes hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    reelhaul::Sha1Digest d{};
    if (!parse_hex(reference[i], d)) return 2;
    hashes["file" + std::to_string(i)] = d;
  }

  const long rss_before = peak_rss_kib();
  double best_openssl = 1e300;
  double best_ours = 1e300;
  std::uint64_t reports = 0;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    auto digests = openssl_digests(files);
    best_openssl = std::min(best_openssl, seconds_since(start));
    ok = ok && digests == reference;

    start = Clock::now();
    auto status = reelhaul::dcp::verify_pkl_hashes(
        hashes, sizes, locations, {},
        [&reports](const std::string&, std::uint64_t, std::uint64_t) { ++reports; });
    best_ours = std::min(best_ours, seconds_since(start));
    if (!status) {
      std::cerr << "verification failed: " << status.error().full() << "\n";
      ok = false;
    }
  }
  const long rss_after = peak_rss_kib();
  if (!created.empty()) fs::remove(created);

  const double mb = static_cast<double>(total) / 1e6;
  const double ours = mb / best_ours;
  const double theirs = mb / best_openssl;
  const double ratio = ours / theirs;
  std::printf("data:            %.1f MB in %zu file(s), best of %d rounds\n", mb, files.size(),
              rounds);
  std::printf("openssl dgst:    %.1f MB/s (%.3f s)\n", theirs, best_openssl);
  std::printf("verify_pkl_hashes: %.1f MB/s (%.3f s), %llu progress reports\n", ours, best_ours,
              static_cast<unsigned long long>(reports));
  std::printf("ratio:           %.3f (target >= 0.95)\n", ratio);
  std::printf("peak RSS:        %.1f MiB before hashing, %.1f MiB after (target < 64 MiB)\n",
              rss_before / 1024.0, rss_after / 1024.0);
  if (!ok) std::printf("DIGESTS DISAGREE\n");
  return ok && ratio >= 0.95 && rss_after < 64 * 1024 ? 0 : 1;
}
