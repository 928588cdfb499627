// Throughput and memory of a whole transfer against the fake services on loopback, beside
// curl uploading the same parts to the same fake storage in the same run.
//
//   transfer_bench [bytes]      (default 1 GiB)
//
// The engine runs in a child process (this program with --engine) so that its peak resident
// memory is its own; the fake services run here. The transfer counts everything the engine
// does per part: the part URL request, reading, MD5, the PUT, recording the part with a
// durable commit, progress events and lines. The local hash check is off (it is a disk read
// measured by the package checks' own benchmark).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fake_receiver.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "sample_package.h"
#include "temp_dir.h"
#include "transfer/transfer_run.h"

extern char** environ;

namespace {

using namespace reelhaul;
using SteadyClock = std::chrono::steady_clock;

constexpr char kDelivery[] = "bench";
constexpr char kToken[] = "bench-token";
constexpr std::uint64_t kPartSize = 5ull << 20;

int run_engine(char** argv) {
  TransferOptions o;
  o.folder = argv[2];
  o.state = argv[3];
  o.receiver = argv[4];
  o.delivery = kDelivery;
  o.upload_token = kToken;
  o.client = "bench";
  o.allow_http = true;
  o.local_validation = false;
  Status s = run_transfer(o, make_pause_flag(), [](TransferEvent) {});
  // The peak resident memory of this process since it was started (the parent's own peak
  // would be counted too by wait4, since the child began as the parent's copy).
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) std::ofstream(argv[5]) << std::stol(line.substr(6));
  }
  if (!s) {
    std::cerr << s.error().full() << "\n";
    return 1;
  }
  return 0;
}

struct ChildResult {
  bool ok = false;
  double seconds = 0;
  long max_rss_kib = 0;
};

ChildResult spawn_engine(const std::string& folder, const std::string& state,
                         const std::string& receiver, const std::string& peak_file) {
  std::string self = "/proc/self/exe", flag = "--engine";
  std::string f = folder, s = state, r = receiver, p = peak_file;
  char* argv[] = {self.data(), flag.data(), f.data(), s.data(), r.data(), p.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = SteadyClock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult result;
  result.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream(peak_file) >> result.max_rss_kib;
  return result;
}

// The same parts of every file, signed for a second delivery and put by one curl process
// over kept-alive connections.
double run_curl(testing::FakeStorage& storage, const testing::TempDir& dir,
                const std::vector<ManifestFile>& files, const std::filesystem::path& root,
                std::size_t& parts) {
  std::filesystem::create_directories(dir / "parts");
  std::ofstream config(dir / "curl.cfg");
  std::string buffer;
  parts = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(root / files[i].path, std::ios::binary);
    const std::uint64_t count = (files[i].size + kPartSize - 1) / kPartSize;
    for (std::uint64_t n = 1; n <= count; ++n) {
      std::uint64_t size = n < count ? kPartSize : files[i].size - kPartSize * (n - 1);
      buffer.resize(size);
      in.read(buffer.data(), static_cast<std::streamsize>(size));
      std::string md5 = base64_encode(*reelhaul::md5(buffer));
      auto part = dir / "parts" / (std::to_string(i) + "_" + std::to_string(n));
      std::ofstream(part, std::ios::binary)
          .write(buffer.data(), static_cast<std::streamsize>(size));
      if (parts > 0) config << "next\n";
      std::string url = storage.sign("reference", "file-" + std::to_string(i + 1), n, size, md5);
      config << "silent\nfail\noutput = \"/dev/null\"\nupload-file = \"" << part.string()
             << "\"\nurl = \"" << url << "\"\nheader = \"Content-MD5: " << md5
             << "\"\nheader = \"Expect:\"\n";
      ++parts;
    }
  }
  config.close();
  std::string command = "curl -K " + (dir / "curl.cfg").string();
  auto start = SteadyClock::now();
  int rc = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (rc != 0) std::cerr << "curl failed with " << rc << "\n";
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--engine") return run_engine(argv);
  const std::uint64_t bytes = argc > 1 ? std::stoull(argv[1]) : (1ull << 30);

  testing::TempDir dir;
  const auto root = std::filesystem::canonical(dir.path()) / "film";
  std::filesystem::create_directories(root);
  std::vector<ManifestFile> files;
  {
    auto pkg = testing::SamplePackage::write(root);
    std::string content(bytes, '\0');
    for (std::uint64_t i = 0; i < bytes; i += 4096) content[i] = static_cast<char>(i / 4096);
    pkg.replace_asset(pkg.asset_paths()[0], content);
    files = pkg.scan().files();
  }
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;

  testing::FakeServices services(testing::FakeStorage::Keep::DigestOnly);
  services.receiver.add_delivery(kDelivery, kToken);
  // The receiver confirms at its first poll: its verification time is not the engine's.
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) { d.verifying_polls = 0; });
  services.start();

  std::size_t parts = 0;
  double curl_seconds = run_curl(services.storage, dir, files, root, parts);
  const std::size_t curl_puts = services.storage.puts_accepted();
  ChildResult engine = spawn_engine(root.string(), (dir / "state" / "bench.sqlite").string(),
                                    services.receiver.url(), (dir / "peak").string());
  const std::size_t engine_puts = services.storage.puts_accepted() - curl_puts;

  const double mib = static_cast<double>(total) / (1 << 20);
  const double engine_rate = mib / engine.seconds;
  const double curl_rate = mib / curl_seconds;
  const long limit_kib = static_cast<long>((kPartSize + (64ull << 20)) / 1024);
  std::printf("package: %.1f MiB in %zu files, %zu parts of %llu MiB\n", mib, files.size(), parts,
              static_cast<unsigned long long>(kPartSize >> 20));
  std::printf("engine:  %s, %.2f s, %.1f MiB/s, %zu parts stored\n", engine.ok ? "ok" : "FAILED",
              engine.seconds, engine_rate, engine_puts);
  std::printf("curl:    %.2f s, %.1f MiB/s, %zu parts stored\n", curl_seconds, curl_rate,
              curl_puts);
  std::printf("ratio:   %.2f (engine / curl; target >= 0.70)\n", engine_rate / curl_rate);
  std::printf("memory:  engine peak RSS %.1f MiB (limit: part size + 64 MiB = %.1f MiB) %s\n",
              engine.max_rss_kib / 1024.0, limit_kib / 1024.0,
              engine.max_rss_kib <= limit_kib ? "ok" : "OVER");
  return engine.ok && curl_puts == parts ? 0 : 1;
}
