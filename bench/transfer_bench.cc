// Throughput and memory of a whole transfer against the fake services, beside curl uploading
// the same parts to the same kind of fake storage in the same run.
//
//   transfer_bench [bytes] [--rounds N] [--setting loopback|network]   (1 GiB, 3 rounds, both)
//
// Two settings:
// - loopback: plain HTTP on 127.0.0.1, nothing added;
// - network: HTTPS (a certificate authority made for the run), 25 ms added before the first
//   answer on each new connection (the handshakes of a distant peer) and 5 ms before every
//   answer. The engine runs twice there: with its connections kept alive, and against
//   services that close every connection after one answer (a new connection per request).
//
// In each setting curl and the engine run in turn, round after round (the first to go
// alternates), and the fastest run of each is compared, so that a burst of load from other
// users of the machine does not decide the ratio; every run is printed with the load average.
// The program exits with status 1 when a run fails or a target (ratios, memory) is missed.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "fake_receiver.h"
#include "fake_tls.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "network/http_client.h"
#include "sample_package.h"
#include "temp_dir.h"
#include "transfer/transfer_run.h"

extern char** environ;

namespace {

using namespace reelhaul;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr char kDelivery[] = "bench";
constexpr char kToken[] = "bench-token";
constexpr std::uint64_t kPartSize = 5ull << 20;

// argv: --engine folder state receiver peak-file [authority-file]
int run_engine(int argc, char** argv) {
  if (argc > 6) set_trusted_authorities(argv[6]);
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

ChildResult spawn_engine(std::vector<std::string> args) {
  std::string self = "/proc/self/exe";
  args.insert(args.begin(), {self, "--engine"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = SteadyClock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult result;
  result.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream(args[5]) >> result.max_rss_kib;
  return result;
}

struct Part {
  std::size_t file = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::string md5;
  std::filesystem::path path;
};

// Every part of every file, written once as a file of its own for curl.
std::vector<Part> write_parts(const testing::TempDir& dir, const std::vector<ManifestFile>& files,
                              const std::filesystem::path& root) {
  std::filesystem::create_directories(dir / "parts");
  std::vector<Part> parts;
  std::string buffer;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(root / files[i].path, std::ios::binary);
    const std::uint64_t count = (files[i].size + kPartSize - 1) / kPartSize;
    for (std::uint64_t n = 1; n <= count; ++n) {
      Part p{i, n, n < count ? kPartSize : files[i].size - kPartSize * (n - 1), {}, {}};
      buffer.resize(p.size);
      in.read(buffer.data(), static_cast<std::streamsize>(p.size));
      p.md5 = base64_encode(*reelhaul::md5(buffer));
      p.path = dir / "parts" / (std::to_string(i) + "_" + std::to_string(n));
      std::ofstream(p.path, std::ios::binary)
          .write(buffer.data(), static_cast<std::streamsize>(p.size));
      parts.push_back(std::move(p));
    }
  }
  return parts;
}

// The parts signed for a second delivery of `storage` and put by one curl process over
// kept-alive connections.
double run_curl(testing::FakeStorage& storage, const testing::TempDir& dir,
                const std::vector<Part>& parts, const testing::TestAuthority* tls) {
  const auto config_path = dir / "curl.cfg";
  std::ofstream config(config_path);
  if (tls) config << "cacert = \"" << tls->ca_file() << "\"\n";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    if (i > 0) config << "next\n";
    if (i > 0 && tls) config << "cacert = \"" << tls->ca_file() << "\"\n";
    std::string url =
        storage.sign("reference", "file-" + std::to_string(p.file + 1), p.number, p.size, p.md5);
    config << "silent\nfail\noutput = \"/dev/null\"\nupload-file = \"" << p.path.string()
           << "\"\nurl = \"" << url << "\"\nheader = \"Content-MD5: " << p.md5
           << "\"\nheader = \"Expect:\"\n";
  }
  config.close();
  std::string command = "curl -K " + config_path.string();
  auto start = SteadyClock::now();
  int rc = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (rc != 0) std::cerr << "curl failed with " << rc << "\n";
  return seconds;
}

struct Network {
  const testing::TestAuthority* tls = nullptr;
  std::chrono::milliseconds per_connection{0};
  std::chrono::milliseconds per_answer{0};
  bool keep_alive = true;  // false: the services close every connection after one answer
};

struct Run {
  double seconds = 0;
  bool ok = false;
  long max_rss_kib = 0;
  std::size_t parts_stored = 0;
  std::size_t connections = 0;  // storage and receiver together
};

std::unique_ptr<testing::FakeServices> start_services(const Network& net) {
  auto services = std::make_unique<testing::FakeServices>(testing::FakeStorage::Keep::DigestOnly,
                                                          nullptr, net.tls);
  services->receiver.add_delivery(kDelivery, kToken);
  // The receiver confirms at its first poll: its verification time is not the engine's.
  services->receiver.edit(kDelivery, [](testing::FakeDelivery& d) { d.verifying_polls = 0; });
  for (testing::FakeHttpServer* s :
       {static_cast<testing::FakeHttpServer*>(&services->storage),
        static_cast<testing::FakeHttpServer*>(&services->receiver)}) {
    s->set_delays(net.per_connection, net.per_answer);
    if (!net.keep_alive) s->server().set_keep_alive_max_count(1);
  }
  services->start();
  return services;
}

Run engine_run(const Network& net, const std::filesystem::path& root, const testing::TempDir& dir,
               const std::string& name) {
  auto services = start_services(net);
  std::vector<std::string> args = {root.string(), (dir / "state" / (name + ".sqlite")).string(),
                                   services->receiver.url(), (dir / ("peak-" + name)).string()};
  if (net.tls) args.push_back(net.tls->ca_file());
  ChildResult child = spawn_engine(args);
  return {child.seconds, child.ok, child.max_rss_kib, services->storage.puts_accepted(),
          services->storage.connections() + services->receiver.connections()};
}

Run curl_run(const Network& net, const testing::TempDir& dir, const std::vector<Part>& parts) {
  auto services = start_services(net);
  double seconds = run_curl(services->storage, dir, parts, net.tls);
  return {seconds, services->storage.puts_accepted() == parts.size(), 0,
          services->storage.puts_accepted(), services->storage.connections()};
}

void print_run(const char* name, const Run& r, double mib) {
  std::printf("  %-40s %s, %6.2f s, %7.1f MiB/s, %zu parts stored, %zu connections\n", name,
              r.ok ? "ok" : "FAILED", r.seconds, mib / r.seconds, r.parts_stored, r.connections);
}

// The machine's load averages (1, 5 and 15 minutes), printed beside the figures: the times
// mean little on a busy machine.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double fastest(const std::vector<Run>& runs) {
  double best = 0;
  for (const Run& r : runs) {
    if (best == 0 || r.seconds < best) best = r.seconds;
  }
  return best;
}

// Whether `ratio` meets `target`; prints the verdict.
bool verdict(double ratio, double target) {
  const bool met = ratio >= target;
  std::printf("%s\n", met ? "met" : "MISSED");
  return met;
}

struct Settings {
  std::uint64_t bytes = 1ull << 30;
  int rounds = 3;
  bool loopback = true;
  bool network = true;
};

std::optional<Settings> parse_settings(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      s.rounds = std::atoi(argv[++i]);
      if (s.rounds < 1) return std::nullopt;
    } else if (arg == "--setting" && i + 1 < argc) {
      const std::string which = argv[++i];
      if (which != "loopback" && which != "network") return std::nullopt;
      s.loopback = which == "loopback";
      s.network = which == "network";
    } else if (const auto bytes = bench::parse_count(arg)) {
      s.bytes = *bytes;
    } else {
      return std::nullopt;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--engine") return run_engine(argc, argv);
  const auto settings = parse_settings(argc, argv);
  if (!settings) {
    std::cerr << "usage: transfer_bench [bytes] [--rounds N] [--setting loopback|network]\n";
    return 2;
  }
  const std::uint64_t bytes = settings->bytes;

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
  const std::vector<Part> parts = write_parts(dir, files, root);
  const double mib = static_cast<double>(total) / (1 << 20);
  std::printf(
      "package: %.1f MiB in %zu files, %zu parts of %llu MiB; %d round(s), curl and the "
      "engine in turn, the faster of each compared\n",
      mib, files.size(), parts.size(), static_cast<unsigned long long>(kPartSize >> 20),
      settings->rounds);

  bool ok = true;
  long peak_kib = 0;
  int engine_runs = 0;
  auto engine = [&](const char* label, const Network& net, const std::string& name) {
    Run r = engine_run(net, root, dir, name + "-" + std::to_string(++engine_runs));
    print_run(label, r, mib);
    ok = ok && r.ok && r.parts_stored == parts.size();
    peak_kib = std::max(peak_kib, r.max_rss_kib);
    return r;
  };
  auto curl = [&](const char* label, const Network& net) {
    Run r = curl_run(net, dir, parts);
    print_run(label, r, mib);
    ok = ok && r.ok;
    return r;
  };
  // Rounds alternate which of the two goes first, so that neither always meets the machine
  // in the state the other left it in (page cache, other users' load).
  auto in_turn = [&](int round, const std::function<void()>& a, const std::function<void()>& b) {
    if (round % 2 == 0) {
      a();
      b();
    } else {
      b();
      a();
    }
  };

  bool targets_met = true;
  if (settings->loopback) {
    std::printf("loopback, plain HTTP (load average %s):\n", load_average().c_str());
    const Network loopback;
    std::vector<Run> by_curl, by_engine;
    for (int round = 0; round < settings->rounds; ++round) {
      in_turn(
          round, [&] { by_curl.push_back(curl("curl", loopback)); },
          [&] { by_engine.push_back(engine("engine", loopback, "loopback")); });
    }
    const double ratio = fastest(by_curl) / fastest(by_engine);
    std::printf("  ratio: %.2f (fastest engine / fastest curl; target >= 0.85), load average %s: ",
                ratio, load_average().c_str());
    targets_met = verdict(ratio, 0.85) && targets_met;
  }

  if (settings->network) {
    testing::TestAuthority authority;
    const Network network{.tls = &authority, .per_connection = 25ms, .per_answer = 5ms};
    Network fresh = network;
    fresh.keep_alive = false;
    std::printf("network: HTTPS, +25 ms per new connection, +5 ms per answer (load average %s):\n",
                load_average().c_str());
    std::vector<Run> by_curl, kept;
    for (int round = 0; round < settings->rounds; ++round) {
      in_turn(
          round, [&] { by_curl.push_back(curl("curl, connections kept", network)); },
          [&] { kept.push_back(engine("engine, connections kept", network, "kept")); });
    }
    // Slow and far from its target: once.
    const Run closed = engine("engine, a new connection per request", fresh, "fresh");
    const double reuse = closed.seconds / fastest(kept);
    std::printf("  keeping connections: %.2fx faster (target >= 1.5): ", reuse);
    targets_met = verdict(reuse, 1.5) && targets_met;
    const double ratio = fastest(by_curl) / fastest(kept);
    std::printf(
        "  ratio: %.2f (fastest engine with connections kept / fastest curl; target >= 0.65), "
        "load average %s: ",
        ratio, load_average().c_str());
    targets_met = verdict(ratio, 0.65) && targets_met;
  }

  const long limit_kib = static_cast<long>((kPartSize + (64ull << 20)) / 1024);
  const bool memory_ok = peak_kib <= limit_kib;
  std::printf("memory: engine peak RSS %.1f MiB (limit: part size + 64 MiB = %.1f MiB) %s\n",
              peak_kib / 1024.0, limit_kib / 1024.0, memory_ok ? "ok" : "OVER");
  if (!ok) std::printf("a run FAILED\n");
  // Any run that failed, any target missed: a non-zero status, so scripts can count on it.
  return ok && targets_met && memory_ok ? 0 : 1;
}
