// Start-up to the first painted view: the program (signed out, so its first view is the sign-in
// screen, against the demo services) against a bare WebKitGTK window that shows a trivial page
// the same way (bare_webkit_window, built beside this benchmark). Runs alternate, the order
// swapped every pair; each run ends when a point of the sidebar (40, 600) takes the sidebar's
// colour, which the page paints only with its first view and the bare page paints at once.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session --
//     build/release/bench/startup_bench [--runs N] [--program PATH] [--bare PATH]
//                                       [--against-program PATH]
//                                       [--signed-in [--deliveries N]]
//
// Prints every pair, the medians of N runs each (default 10) and the median of the pairs'
// ratios, program / bare; target: at most 1.25. Exits with status 1 when the target is missed,
// 2 when a run could not be made. With --against-program the reference is another build of the
// program, started the same way (to compare two builds); the ratio is then only printed.
// With --signed-in every start of a program finds an account signed in at the demo (its account
// file and its refresh token in the keyring, made just before the start and not timed), the
// demo listing N deliveries in all (default 20; from 200 on the list is virtualised), so its
// first view is the list; a run then also waits for the list's first row (its button).
// Last, the processor time each side's processes had used when the paint was seen (medians):
// the window's own process, its web process and its network process, which tells where a
// side's extra time went.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "account/account_client.h"
#include "account/credential_store.h"
#include "bench_args.h"
#include "demo/demo_services.h"
#include "temp_dir.h"
#include "window_support.h"

namespace {

using namespace reelhaul;
using namespace reelhaul::bench;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kTarget = 1.25;
constexpr int kProbeX = 40, kProbeY = 600;
constexpr unsigned long kSidebar = 0x112e35;
// Signed in, the first view is the list, whose first row is the demo's open authorization: its
// "New upload" button, in the accent colour, is painted with the list.
constexpr int kListProbeX = 996, kListProbeY = 140;
constexpr unsigned long kAccent = 0x16776f;

// Processor time used so far by the process group `group`, in ms, by process: "own" for the
// leader, "web" and "network" for WebKit's processes, "other" for the rest: user and system
// time of every thread, those that have ended included, in the kernel's clock ticks (10 ms);
// a process that has ended is not counted.
std::map<std::string, double> group_processor_ms(pid_t group) {
  std::map<std::string, double> ms;
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // pid (comm) state ppid pgrp ...: the name may hold spaces and parentheses.
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    char state = 0;
    int parent = 0, process_group = 0;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + close + 1,
                    " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &parent,
                    &process_group, &user, &system) != 5 ||
        process_group != group)
      continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    const std::string kind = std::stoi(name) == group             ? "own"
                             : comm.starts_with("WebKitWebProces") ? "web"
                             : comm.starts_with("WebKitNetworkP")  ? "network"
                                                                   : "other";
    ms[kind] += static_cast<double>(user + system) * 1e3 / static_cast<double>(ticks_per_second);
  }
  return ms;
}

// Seconds from the start of `args` until the probe point shows the sidebar colour, or a negative
// value when it does not within 60 s. The process group is ended afterwards, and the bench waits
// until the window is gone from the screen.
double time_to_paint(ScreenProbe& screen, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const fs::path& log, bool list,
                     std::map<std::string, std::vector<double>>& processor_ms) {
  const auto start = Steady::now();
  const pid_t pid = spawn(args, env, log);
  if (pid <= 0) return -1;
  double seconds = -1;
  while (std::chrono::duration<double>(Steady::now() - start).count() < 60) {
    if (screen.pixel(kProbeX, kProbeY) == kSidebar &&
        (!list || screen.pixel(kListProbeX, kListProbeY) == kAccent)) {
      seconds = std::chrono::duration<double>(Steady::now() - start).count();
      for (const auto& [kind, ms] : group_processor_ms(pid)) processor_ms[kind].push_back(ms);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  end_group(pid, 5s);
  const auto gone = Steady::now();
  while (screen.pixel(kProbeX, kProbeY) == kSidebar && Steady::now() - gone < 10s) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);
  return seconds;
}

// A signed-in start: the account signed in at the demo for a program whose data folder is
// `data_home`/Reelhaul, as a person who signed in once finds it at the next start.
bool sign_in_for_start(demo::DemoServices& services, const fs::path& data_home) {
  const fs::path data = data_home / "Reelhaul";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
  auto keyring = std::make_shared<SecretServiceStore>(credential_service_name("bench"));
  auto client = load_account(services.central_url(), true, "bench", keyring, data);
  return client->start_sign_in(services.email(), Language::English) &&
         client->verify_pending_code(services.code());
}

// The demo lists `total` deliveries in all (at least its own).
void list_deliveries(demo::DemoServices& services, std::size_t total) {
  const std::size_t own = services.deliveries().size();
  if (total > own) services.add_extra_deliveries(total - own);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  fs::path program = here.parent_path() / "src" / "main" / "reelhaul-desktop";
  fs::path bare = here / "bare_webkit_window";
  bool against_program = false;
  bool signed_in = false;
  std::size_t deliveries = 20;
  int runs = 10;
  constexpr const char* kUsage =
      "usage: startup_bench [--runs N] [--program PATH] [--bare PATH] [--against-program PATH] "
      "[--signed-in [--deliveries N]]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool read = true;
    if (a == "--runs") {
      read = reelhaul::bench::read_option(argc, argv, i, runs, 1, 10'000);
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--bare" && i + 1 < argc) {
      bare = argv[++i];
    } else if (a == "--against-program" && i + 1 < argc) {
      bare = argv[++i];
      against_program = true;
    } else if (a == "--signed-in") {
      signed_in = true;
    } else if (a == "--deliveries") {
      read = reelhaul::bench::read_option<std::size_t>(argc, argv, i, deliveries, 1, 1'000'000);
    } else {
      return reelhaul::bench::print_usage(kUsage, reelhaul::bench::asks_for_help(a));
    }
    if (!read) return reelhaul::bench::print_usage(kUsage, false);
  }
  if (!have_display_and_bus("startup_bench")) return 2;
  ScreenProbe screen;
  if (!screen.open()) {
    std::fprintf(stderr, "startup_bench: no X display\n");
    return 2;
  }
  testing::TempDir dir;
  const pid_t keyring = start_keyring(dir.path());
  demo::DemoOptions options;
  options.folder = dir.path() / "demo";
  options.feature_bytes = 1u << 20;
  options.notify = [](const std::string&) {};
  auto services = demo::DemoServices::start(std::move(options));
  if (!services) {
    std::fprintf(stderr, "startup_bench: the demo services did not start: %s\n",
                 services.error().full().c_str());
    end_group(keyring, 2s);
    return 2;
  }
  if (signed_in) list_deliveries(**services, deliveries);
  std::this_thread::sleep_for(1s);
  std::printf("startup_bench: %s against %s, %d runs each, %s, load %s\n", program.c_str(),
              bare.c_str(), runs,
              signed_in ? ("signed in, " + std::to_string(deliveries) + " deliveries").c_str()
                        : "signed out",
              load_average().c_str());

  std::vector<double> program_times, bare_times, ratios;
  std::map<std::string, std::vector<double>> program_processor, reference_processor;
  bool broken = false;
  for (int i = 0; i < runs && !broken; ++i) {
    // Fresh folders for every start: signed out, nothing restored, nothing cached.
    const fs::path work = dir.path() / ("run-" + std::to_string(i));
    auto folders = [&work](const std::string& side) {
      const fs::path base = work / side;
      for (const char* sub : {"home", "data", "cache", "config"}) fs::create_directories(base / sub);
      return std::vector<std::string>{
          "HOME=" + (base / "home").string(),
          "XDG_DATA_HOME=" + (base / "data").string(),
          "XDG_CACHE_HOME=" + (base / "cache").string(),
          "XDG_CONFIG_HOME=" + (base / "config").string(),
          "NO_AT_BRIDGE=1",
      };
    };
    auto program_environment = [&](const std::string& side) {
      auto extra = folders(side);
      extra.insert(extra.end(), {"REELHAUL_DEV_ENVIRONMENT=bench",
                                 "REELHAUL_DEV_CENTRAL_URL=" + (*services)->central_url(),
                                 "LANGUAGE=en"});
      return environment_with(extra);
    };
    const auto program_env = program_environment("program");
    const auto reference_env =
        against_program ? program_environment("reference") : environment_with(folders("reference"));
    double p = 0, b = 0;
    for (int k = 0; k < 2; ++k) {
      const bool program_turn = (k == 0) == (i % 2 == 0);
      const bool a_program = program_turn || against_program;
      if (signed_in && a_program &&
          !sign_in_for_start(**services, work / (program_turn ? "program" : "reference") / "data")) {
        std::fprintf(stderr, "startup_bench: the sign-in at the demo failed\n");
        broken = true;
        break;
      }
      const double t =
          program_turn
              ? time_to_paint(screen, {program.string()}, program_env, work / "program.log",
                              signed_in, program_processor)
              : time_to_paint(screen, {bare.string()}, reference_env, work / "reference.log",
                              signed_in && against_program, reference_processor);
      if (t < 0) {
        std::fprintf(stderr, "startup_bench: the %s was not painted within 60 s (log in %s)\n",
                     program_turn ? "program" : "reference", work.c_str());
        broken = true;
        break;
      }
      (program_turn ? p : b) = t;
    }
    if (broken) break;
    program_times.push_back(p);
    bare_times.push_back(b);
    ratios.push_back(p / b);
    std::printf("  pair %d: program %.0f ms, reference %.0f ms, ratio %.2f, load %s\n", i + 1,
                p * 1e3, b * 1e3, p / b, load_average().c_str());
    std::fflush(stdout);
  }
  services->reset();
  end_group(keyring, 2s);
  if (broken) return 2;
  // The pairs' ratios, not the ratio of the medians, are judged: a pair ran back to back, so the
  // machine's load, which drifts over the runs, weighs on both of its sides alike.
  const double ratio = median(ratios);
  std::printf("medians: program %.0f ms, %s %.0f ms (their ratio %.2f); median of the pairs' "
              "ratios %.2f",
              median(program_times) * 1e3, against_program ? "other build" : "bare window",
              median(bare_times) * 1e3, median(program_times) / median(bare_times), ratio);
  if (against_program) {
    std::printf("\n");
  } else {
    std::printf(", target <= %.2f %s\n", kTarget, ratio <= kTarget ? "ok" : "MISSED");
  }
  auto print_processor = [](const char* side, const std::map<std::string, std::vector<double>>& ms) {
    std::printf("  %s:", side);
    for (const char* kind : {"own", "web", "network", "other"}) {
      if (auto it = ms.find(kind); it != ms.end()) std::printf(" %s %.0f", kind, median(it->second));
    }
    std::printf("\n");
  };
  std::printf("processor time at the paint, ms (medians):\n");
  print_processor("program", program_processor);
  print_processor(against_program ? "other build" : "bare window", reference_processor);
  if (against_program) return 0;
  return ratio <= kTarget ? 0 : 1;
}
