// What the window costs while it sends: the program uploads the demo's feature package with its
// transfer card on screen, and the engine alone uploads the same package against the same
// kind of services, in turn (the order swapped every round), each against fresh demo services.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session --
//     build/release/bench/window_bench [--program PATH] [--rounds N] [--feature-mib N]
//       [--storage-delay-ms N] [--extra-deliveries N] [--phase quiet|minimized|busy|both|all]
//       [--thread-profile SECONDS] [--steady-after SECONDS] [--on-upload COMMAND] [--damage-log
//       FILE]
//       [--env NAME[=VALUE]]...
//     build/release/bench/window_bench --long-run MINUTES [--memory-every SECONDS] [...]
//
// Three phases: "quiet" (nothing added) gives the share of a core that the program and its web
// processes add to the engine's while the package is sent, its main figure (target: at most
// 0.04, aim 0.02; an upload lasts hours, and the window's cost is per second, not per byte),
// and their processor time against the engine's; "minimized" the same with the window unmapped
// (as a window manager minimizes it) from the sending's third second on until the package is
// sent, measured from 12 s after the hide (the web view's one-time return of what it let go
// when hidden is over by then) and set against the engine alone over the same stretch of its
// sending (target: at most 0.005), with the count of the status file's writes meanwhile (every
// 1 % of the package: every second or so for the bench's package, about once a minute for a
// real one); "busy" runs as many busy loops as there are processors beside both and gives the
// window's throughput against the engine's (target: at least 0.97). The quiet and minimized
// phases hold every answer of the demo storage 100 ms (an upload that lasts, as over a real
// link), the busy phase does not (an upload bound by the processors); --storage-delay-ms sets
// all three. --extra-deliveries lists that many more deliveries at the demo, so that the list
// behind the transfer screen is long. --thread-profile prints, for that many seconds of the
// sending after its third, the processor time of every thread of the program and its web
// processes, a share of a core and per screen update. In the window runs it also counts the
// screen updates of the program's window (X DAMAGE) while the upload runs: updates per second
// and bytes per update, and the X server's processor time. --steady-after also gives what the
// window added from that many seconds of the sending to its end, both sides measured over
// that stretch: what an upload of hours costs once the page's code has been compiled and its
// first screens painted, costs that a short package pays in full. Each window run also gives
// the window's own threads' share of a core while sending, measured directly: its web
// processes and the program's threads other than the engine's (which the engine names). The
// main figure is a difference of two totals and carries the spread of the engine's own cost
// from run to run (a fifth, here); this one does not. Exits with status 1 when a target is
// missed, 2 when a run could not be made.
//
// The window is driven from outside as a person would: the bench signs in with the demo's code
// (the token goes to the session's keyring, which the bench starts), records the package's
// folder for the delivery, starts the program with the delivery's link and clicks the start
// button once it is painted (the window of 1120 x 820 at the screen's corner, no window manager).
// --on-upload runs a shell command when the upload has begun, with REELHAUL_PIDS set to the
// program's and its web processes' ids (comma-separated): for example a perf record.
// --damage-log writes every counted screen update of the window runs to FILE, one line each:
// the run, the seconds since the upload began, then each damaged rectangle as X,Y WxH, so
// that what repainted can be told apart (a bar's stripes, a label, a band across the card).
// --env NAME=VALUE sets a variable in the program's environment (NAME alone removes it), for
// measurements: the program runs with NO_AT_BRIDGE=1 unless --env NO_AT_BRIDGE is given.
//
// --long-run MINUTES makes one window run only, of that many minutes of sending (the storage
// delay, unless given, chosen so that the package lasts longer), and samples every
// --memory-every seconds (default 30) the anonymous memory (Pss_Anon of smaps_rollup) of the
// program, its web process and its network process; it prints each one's slope in MiB a minute,
// over the whole run and from the fifth minute on. What an upload of hours leaves behind in the
// window shows there, not in a run of a minute. Target: the web process's anonymous memory at
// the end at most 5 MiB above its size after five minutes (exit status 1 when missed; not
// judged in a run of less than ten minutes).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "account/account_client.h"
#include "account/credential_store.h"
#include "bench_args.h"
#include "demo/demo_services.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "transfer/transfer_run.h"
#include "window_support.h"

// Last: Xlib defines macros (Status, None) that would rename the project's own names.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace reelhaul;
using namespace reelhaul::bench;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kEnvironment = "bench";
// Shares of a core that the window adds to the engine's while it sends, shown and minimized.
constexpr double kAddedTarget = 0.04;
constexpr double kAddedAim = 0.02;
constexpr double kHiddenTarget = 0.005;
constexpr double kThroughputTarget = 0.97;
// The start button of the folder card, in the window at the screen's corner: a point of its
// face away from its text (accent colour once painted), and where to click.
constexpr int kButtonProbeX = 330, kButtonProbeY = 549;
constexpr int kButtonClickX = 312, kButtonClickY = 549;
constexpr unsigned long kAccent = 0x16776f;

double seconds_since(Steady::time_point t) {
  return std::chrono::duration<double>(Steady::now() - t).count();
}

double cpu_seconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// ---- processes ----

struct CpuTimes {
  double program = 0;  // the process itself
  double others = 0;   // its descendants (the web, network and other WebKit processes)
  std::vector<pid_t> pids;
};

// Processor time (user + system) of `root` and every descendant still running.
CpuTimes tree_cpu(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, double> cpu;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() < 13) continue;
    const pid_t pid = std::stoi(name);
    parent[pid] = std::stoi(f[1]);
    cpu[pid] = (std::stod(f[11]) + std::stod(f[12])) / tick;
  }
  CpuTimes out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    out.pids.push_back(p);
    (p == root ? out.program : out.others) += cpu[p];
    for (const auto& [child, par] : parent) {
      if (par == p) todo.push_back(child);
    }
  }
  return out;
}

// Processor time of every thread of `pids`, by process and thread id, with their names.
struct ThreadTime {
  std::string process, thread;
  double cpu = 0;
};
using ThreadTimes = std::map<std::pair<pid_t, pid_t>, ThreadTime>;

std::string comm_of(const fs::path& dir) {
  std::string name = read_text(dir / "comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

ThreadTimes thread_times(const std::vector<pid_t>& pids) {
  ThreadTimes out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (pid_t pid : pids) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    const std::string process = comm_of(proc);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(proc / "task", ec)) {
      const std::string stat = read_text(e.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::vector<std::string> f;
      for (std::string field; rest >> field;) f.push_back(field);
      if (f.size() < 13) continue;
      out[{pid, std::stoi(e.path().filename().string())}] =
          ThreadTime{process, comm_of(e.path()), (std::stod(f[11]) + std::stod(f[12])) / tick};
    }
  }
  return out;
}

// The engine's threads in the program, by the names the engine gives them: the transfer and
// each part's reading, URL request and record. Every other thread of the program (its main
// thread with WebKit's side of the window, the publisher, WebKit's and GLib's own) works for
// the window.
bool is_engine_thread(const std::string& name) {
  return name == "transfer" || name == "part-read" || name == "part-url" || name == "part-record";
}

// A reading of what the window's own threads have taken: its web processes whole (threads
// that ended included) and each thread of the program.
struct OwnReading {
  ThreadTimes program_threads;
  double program = 0;
  double web = 0;
};

OwnReading own_reading(pid_t pid) {
  const CpuTimes tree = tree_cpu(pid);
  return {thread_times({pid}), tree.program, tree.others};
}

// What the window's own threads took between two readings, measured directly rather than as
// the difference of the window's and the engine alone's totals (which carries all the spread
// of the engine's own cost from run to run): the web processes' time and that of the
// program's threads that are not the engine's, running at both readings or started since (one
// of them that ended in between is missed: a job's thread or an image's, seldom while sending).
// The rest of the program's time is the engine's.
struct OwnTime {
  double program = 0;  // the program's threads other than the engine's
  double web = 0;
  double engine = 0;  // the engine's threads in the program, ended ones included
  double own() const { return program + web; }
};

OwnTime own_between(const OwnReading& from, const OwnReading& to) {
  OwnTime t;
  for (const auto& [key, thread] : to.program_threads) {
    if (is_engine_thread(thread.thread)) continue;
    const auto it = from.program_threads.find(key);
    t.program += thread.cpu - (it == from.program_threads.end() ? 0 : it->second.cpu);
  }
  t.web = to.web - from.web;
  t.engine = (to.program - from.program) - t.program;
  return t;
}

// Each thread's time between two readings, the largest first, as a share of a core and per
// screen update of the window.
void print_thread_profile(const ThreadTimes& before, const ThreadTimes& after, double seconds,
                          std::uint64_t updates) {
  struct Row {
    std::string process, thread;
    pid_t pid = 0;
    double cpu = 0;
  };
  std::vector<Row> rows;
  double total = 0;
  for (const auto& [key, t] : after) {
    const auto it = before.find(key);
    const double cpu = t.cpu - (it == before.end() ? 0 : it->second.cpu);
    if (cpu <= 0) continue;
    // A process's main thread has the process's id.
    rows.push_back({t.process, key.first == key.second ? t.thread + " (main)" : t.thread, key.first, cpu});
    total += cpu;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cpu > b.cpu; });
  std::printf("    threads over %.1f s of sending, %llu screen updates (%.1f a second):\n", seconds,
              static_cast<unsigned long long>(updates), updates / std::max(1e-9, seconds));
  std::printf("      %-18s %-22s %8s %8s %10s\n", "process", "thread", "cpu s", "core", "ms/update");
  for (const Row& r : rows) {
    std::printf("      %-18s %-22s %8.3f %8.4f %10.2f\n", (r.process + ":" + std::to_string(r.pid)).c_str(),
                r.thread.c_str(), r.cpu, r.cpu / seconds, updates ? r.cpu * 1000 / updates : 0.0);
  }
  std::printf("      %-41s %8.3f %8.4f %10.2f\n", "all", total, total / seconds,
              updates ? total * 1000 / updates : 0.0);
}

// The X server of DISPLAY (an Xvfb or Xorg started with ":N"), or -1: what it spends drawing
// the window's updates is reported beside the window's own processor time.
pid_t x_server_pid() {
  const char* display = getenv("DISPLAY");
  if (!display) return -1;
  std::string want = display;
  want = want.substr(0, want.find('.'));
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string cmdline = read_text(e.path() / "cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      args.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (args.empty() || !(args[0].ends_with("Xvfb") || args[0].ends_with("Xorg"))) continue;
    if (std::find(args.begin(), args.end(), want) != args.end()) return std::stoi(name);
  }
  return -1;
}

// ---- the X server: damage ----

// Counts the updates of the screen on a connection of its own: each notification of new damage
// is one update, its bytes the damaged area at 4 bytes a pixel (fetched and cleared at once).
class DamageCounter {
 public:
  // `log`, when given, receives each counted update's rectangles (see --damage-log).
  bool start(std::FILE* log = nullptr, std::string label = {}) {
    log_ = log;
    run_ = std::move(label);
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return false;
    int fixes_event = 0, fixes_error = 0;
    if (!XFixesQueryExtension(display_, &fixes_event, &fixes_error)) return false;
    damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void set_counting(bool on) {
    if (on) counting_since_ = Steady::now();
    counting_ = on;
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) {
      XDamageDestroy(display_, damage_);
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  ~DamageCounter() { stop(); }
  std::uint64_t updates() const { return updates_; }
  std::uint64_t bytes() const { return bytes_; }
  // Updates of at most kSmallUpdate bytes: a bar's stripes alone, not a band across the card.
  std::uint64_t small_updates() const { return small_; }
  static constexpr std::uint64_t kSmallUpdate = 64 * 1024;

 private:
  void run() {
    const XserverRegion parts = XFixesCreateRegion(display_, nullptr, 0);
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      if (XPending(display_) == 0) {
        poll(&fd, 1, 50);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != event_base_ + XDamageNotify) continue;
      XDamageSubtract(display_, damage_, None, parts);
      int count = 0;
      XRectangle* rects = XFixesFetchRegion(display_, parts, &count);
      std::uint64_t area = 0;
      for (int i = 0; i < count; ++i) area += std::uint64_t(rects[i].width) * rects[i].height;
      if (counting_ && area > 0 && log_) {
        std::fprintf(log_, "%s %.3f", run_.c_str(),
                     std::chrono::duration<double>(Steady::now() - counting_since_).count());
        for (int i = 0; i < count; ++i)
          std::fprintf(log_, " %d,%d %ux%u", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        std::fputc('\n', log_);
      }
      if (rects) XFree(rects);
      if (counting_ && area > 0) {
        ++updates_;
        bytes_ += area * 4;
        if (area * 4 <= kSmallUpdate) ++small_;
      }
    }
    XFixesDestroyRegion(display_, parts);
  }

  Display* display_ = nullptr;
  std::FILE* log_ = nullptr;
  std::string run_;
  Steady::time_point counting_since_;
  Damage damage_ = 0;
  int event_base_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false}, counting_{false};
  std::atomic<std::uint64_t> updates_{0}, bytes_{0}, small_{0};
};

// ---- one run of each kind ----

// The first seconds of the sending, told apart from the rest in the figures.
constexpr double kEarlySending = 3.0;
// The minimized figure leaves out the seconds right after the hide: the web view lets go of
// what it painted with, and its allocator hands that back over about the next 8 s, once per
// hide. An upload of hours spends nearly all of its hidden time after that.
constexpr double kHiddenSettle = 12.0;

struct RunResult {
  bool ok = false;
  double seconds = 0;      // from the start of the transfer to its confirmed arrival
  double cpu_program = 0;  // processor seconds of the program (or the engine) over that time
  double cpu_web = 0;      // of its web processes
  double cpu_x = 0;        // of the X server
  double updates_per_second = 0;
  double bytes_per_update = 0;
  double small_share = 0;  // the share of updates of at most 64 KiB
  // The run's first seconds: from the start to the package's inventory (the source check and
  // the listing; the program writes its "started" mark there), and the processor time spent by
  // then (program or engine, and web processes).
  double first_seconds = 0;
  double first_cpu_program = 0;
  double first_cpu_web = 0;
  // The window's processor time over the sending's first seconds (kEarlySending after the
  // inventory), where the page's screen changes and its code warms up.
  double early_cpu = 0;
  // The engine alone's over about as long from its inventory (until its first event after
  // kEarlySending), and how long that was.
  double early_engine_cpu = 0;
  double early_engine_seconds = 0;
  // The engine alone's from its inventory to the start of its arrival check (the package
  // sent), and how long that was; nothing when it sent no event there.
  double sent_engine_cpu = 0;
  double sent_engine_seconds = 0;
  // With the window hidden from the sending's kEarlySending on: how long it stayed hidden
  // while the package was sent from kHiddenSettle after the hide, the window's processor time
  // meanwhile, and how often the session's status file was written then.
  double hidden_seconds = 0;
  double hidden_cpu = 0;
  OwnTime hidden_own;  // the window's own threads meanwhile
  int hidden_status_writes = 0;
  // The engine alone's from kEarlySending + kHiddenSettle after its inventory, like
  // early_engine_*: seconds since its inventory and processor time since its inventory.
  double settled_engine_seconds = 0;
  double settled_engine_cpu = 0;
  // From --steady-after seconds of the sending to the end: how long, and the window's (or the
  // engine alone's) processor time meanwhile, when the sending lasted that long.
  double steady_seconds = 0;
  double steady_cpu = 0;
  // The window's own threads (OwnTime) from the inventory to the end, and over the steady
  // stretch.
  OwnTime own;
  OwnTime steady_own;
  // The anonymous memory of the program and its WebKit processes, sampled while sending (the
  // long run), with the seconds since the upload began.
  std::vector<std::pair<double, AnonMemory>> memory;
  bool upload_ended = false;  // the long run's package was sent before its time was up
  std::string failure;
};

struct Round {
  std::unique_ptr<demo::DemoServices> services;
  std::string delivery;
  fs::path package;
  std::uint64_t bytes = 0;
};

std::optional<Round> start_services(const fs::path& folder, std::size_t feature_bytes,
                                    int storage_delay_ms, std::size_t extra_deliveries) {
  demo::DemoOptions options;
  options.folder = folder;
  options.extra_deliveries = extra_deliveries;
  options.feature_bytes = feature_bytes;
  options.storage_answer_delay = std::chrono::milliseconds(storage_delay_ms);
  options.notify = [](const std::string&) {};
  auto started = demo::DemoServices::start(std::move(options));
  if (!started) {
    std::fprintf(stderr, "the demo services did not start: %s\n", started.error().full().c_str());
    return std::nullopt;
  }
  Round round;
  round.services = std::move(*started);
  const auto& feature = round.services->deliveries().front();
  round.delivery = feature.id;
  round.package = feature.package;
  round.bytes = folder_bytes(round.package);
  return round;
}

// Signs in at the demo with its code; the tokens go to `store` and the account file to `data`.
bool sign_in(const Round& round, std::shared_ptr<CredentialStore> store, const fs::path& data,
             std::shared_ptr<AccountClient>* client_out = nullptr) {
  auto client = load_account(round.services->central_url(), true, "bench", std::move(store), data);
  if (!client->start_sign_in(round.services->email(), Language::English)) return false;
  if (!client->verify_pending_code(round.services->code())) return false;
  if (client_out) *client_out = client;
  return true;
}

// What the window runs add for a profile: a command at the upload's start, a damage log.
struct WindowExtras {
  std::string on_upload;
  std::FILE* damage_log = nullptr;
  // Given with --env: NAME=VALUE set in the program's environment, NAME alone removed from it.
  std::vector<std::string> env;
  // Seconds of the sending to profile thread by thread (--thread-profile), none when 0.
  double thread_profile = 0;
  // Unmap the window from the sending's kEarlySending on (the minimized phase).
  bool hide = false;
  // Seconds of the sending after which the steady figure is taken (--steady-after), none when 0.
  double steady_after = 0;
  // The long run (--long-run): the window is ended after that many seconds of sending, its
  // memory sampled every memory_every seconds meanwhile; none when 0.
  double long_run = 0;
  double memory_every = 30;
};

RunResult window_run(const Round& round, const fs::path& program, const fs::path& work,
                     const WindowExtras& extras) {
  const std::string& on_upload = extras.on_upload;
  RunResult r;
  const fs::path home = work / "home";
  const fs::path data_home = work / "data";
  for (const char* sub : {"home", "data", "cache", "config"}) fs::create_directories(work / sub);
  const fs::path data = data_home / "Reelhaul";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);

  auto keyring = std::make_shared<SecretServiceStore>(credential_service_name(kEnvironment));
  if (!sign_in(round, keyring, data)) {
    r.failure = "the sign-in at the demo failed";
    return r;
  }
  std::ofstream(data / (round.delivery + ".folder")) << round.package.string();

  std::vector<std::string> set = {
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + data_home.string(),
      "XDG_CACHE_HOME=" + (work / "cache").string(),
      "XDG_CONFIG_HOME=" + (work / "config").string(),
      std::string("REELHAUL_DEV_ENVIRONMENT=") + kEnvironment,
      "REELHAUL_DEV_CENTRAL_URL=" + round.services->central_url(),
      "LANGUAGE=en",
      "NO_AT_BRIDGE=1",
  };
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (const std::string& e : extras.env) {
    std::erase_if(set, [&](const std::string& s) { return name_of(s) == name_of(e); });
    if (e.find('=') != std::string::npos) set.push_back(e);
  }
  auto env = environment_with(set);
  // A name given alone is taken out of the environment altogether.
  std::erase_if(env, [&](const std::string& entry) {
    return std::ranges::any_of(extras.env, [&](const std::string& e) {
      return e.find('=') == std::string::npos && name_of(entry) == e;
    });
  });
  const pid_t pid =
      spawn({program.string(), "reelhaul://delivery/" + round.delivery}, env, work / "program.log");
  if (pid <= 0) {
    r.failure = "the program could not be started";
    return r;
  }
  ScreenProbe screen;
  DamageCounter damage;
  if (!screen.open() || !damage.start(extras.damage_log, work.filename().string())) {
    end_group(pid, 10s);
    r.failure = "no X display with the DAMAGE and XFIXES extensions (run under xvfb-run)";
    return r;
  }
  const fs::path status_file = data / (round.delivery + ".status.json");
  auto status_is = [&](const char* s) {
    return read_text(status_file).find(std::string("\"status\":\"") + s + "\"") != std::string::npos;
  };
  // A long run lasts as long as asked, the rest as long as an upload of the package may.
  const double limit = std::max(1800.0, extras.long_run + 600);
  auto fail = [&](std::string why) {
    r.failure = std::move(why);
    damage.stop();
    end_group(pid, 10s);
    return r;
  };

  const auto shown = Steady::now();
  while (screen.pixel(kButtonProbeX, kButtonProbeY) != kAccent) {
    if (seconds_since(shown) > 120) return fail("the start button was not painted within 120 s");
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(300ms);
  const pid_t x_server = x_server_pid();
  const double x_before = x_server > 0 ? tree_cpu(x_server).program : 0;
  const CpuTimes before = tree_cpu(pid);
  const auto started = Steady::now();
  auto last_click = Steady::now() - 10s;
  while (!status_is("running") && !status_is("verifying") && !status_is("received")) {
    if (seconds_since(started) > 60) return fail("the transfer did not start after 60 s of clicks");
    if (seconds_since(last_click) > 3) {
      screen.click(kButtonClickX, kButtonClickY);
      last_click = Steady::now();
    }
    std::this_thread::sleep_for(20ms);
  }
  // The updates are counted while the upload itself runs (its "started" mark is written when
  // the first part goes out), until the package has been sent.
  const fs::path started_mark = data / (round.delivery + ".started");
  while (!fs::exists(started_mark) && status_is("running")) {
    if (seconds_since(started) > limit) return fail("the upload did not begin");
    std::this_thread::sleep_for(20ms);
  }
  damage.set_counting(true);
  const auto upload_begun = Steady::now();
  const OwnReading own_from = own_reading(pid);
  {
    const CpuTimes at_inventory = tree_cpu(pid);
    r.first_seconds = seconds_since(started);
    r.first_cpu_program = at_inventory.program - before.program;
    r.first_cpu_web = at_inventory.others - before.others;
  }
  if (!on_upload.empty()) {
    std::string pids;
    for (pid_t p : tree_cpu(pid).pids) pids += (pids.empty() ? "" : ",") + std::to_string(p);
    setenv("REELHAUL_PIDS", pids.c_str(), 1);
    std::thread([on_upload] { (void)std::system(on_upload.c_str()); }).detach();
  }
  bool early_taken = false;
  std::optional<Steady::time_point> hidden_at, hidden_since, profile_since, steady_since;
  // The status file is replaced whole at each write: a new file each time.
  ino_t status_inode = 0;
  auto status_written = [&] {
    struct stat st {};
    if (::stat(status_file.c_str(), &st) != 0 || st.st_ino == status_inode) return false;
    status_inode = st.st_ino;
    return true;
  };
  double steady_from_cpu = 0;
  OwnReading steady_own_from;
  double hidden_from_cpu = 0;
  OwnReading hidden_own_from;
  ThreadTimes profile_before;
  std::vector<pid_t> profile_pids;
  std::uint64_t profile_updates = 0;
  auto window_cpu = [&] {
    const CpuTimes at = tree_cpu(pid);
    return at.program + at.others;
  };
  std::optional<Steady::time_point> memory_at;
  auto sample_memory = [&] {
    const double t = seconds_since(upload_begun);
    const AnonMemory m = anon_memory(pid);
    r.memory.emplace_back(t, m);
    std::printf(
        "    %7.1f min  anonymous memory (Pss_Anon): program %7.1f MiB, web %7.1f MiB (%d "
        "process%s), network %6.1f MiB | load %s\n",
        t / 60, m.program, m.web, m.web_processes, m.web_processes == 1 ? "" : "es", m.network,
        load_average().c_str());
    std::fflush(stdout);
    memory_at = Steady::now();
  };
  while (status_is("running")) {
    if (seconds_since(started) > limit) return fail("the upload did not end in time");
    if (extras.long_run > 0) {
      if (!memory_at || seconds_since(*memory_at) >= extras.memory_every) sample_memory();
      if (seconds_since(upload_begun) >= extras.long_run) {
        sample_memory();
        damage.stop();
        end_group(pid, 20s);
        r.seconds = seconds_since(started);
        r.ok = true;
        return r;
      }
    }
    if (!early_taken && seconds_since(upload_begun) >= kEarlySending) {
      early_taken = true;
      r.early_cpu = window_cpu() - before.program - before.others - r.first_cpu_program -
                    r.first_cpu_web;
      if (extras.hide) {
        if (screen.hide_windows(pid) == 0) return fail("the window to hide was not found");
        hidden_at = Steady::now();
      }
      if (extras.thread_profile > 0) {
        profile_pids = tree_cpu(pid).pids;
        profile_before = thread_times(profile_pids);
        profile_updates = damage.updates();
        profile_since = Steady::now();
      }
    }
    if (hidden_at && !hidden_since && seconds_since(*hidden_at) >= kHiddenSettle) {
      hidden_since = Steady::now();
      hidden_from_cpu = window_cpu();
      hidden_own_from = own_reading(pid);
      (void)status_written();
    } else if (hidden_since && status_written()) {
      ++r.hidden_status_writes;
    }
    if (extras.steady_after > 0 && !steady_since && seconds_since(upload_begun) >= extras.steady_after) {
      steady_since = Steady::now();
      steady_from_cpu = window_cpu();
      steady_own_from = own_reading(pid);
    }
    if (profile_since && seconds_since(*profile_since) >= extras.thread_profile) {
      print_thread_profile(profile_before, thread_times(profile_pids), seconds_since(*profile_since),
                           damage.updates() - profile_updates);
      profile_since.reset();
    }
    std::this_thread::sleep_for(20ms);
  }
  if (hidden_since) {
    r.hidden_seconds = seconds_since(*hidden_since);
    r.hidden_cpu = window_cpu() - hidden_from_cpu;
    r.hidden_own = own_between(hidden_own_from, own_reading(pid));
  }
  if (hidden_at) screen.show_windows();
  damage.set_counting(false);
  if (extras.long_run > 0) {
    sample_memory();
    r.upload_ended = true;
  }
  const double upload_seconds = seconds_since(upload_begun);
  while (!status_is("received")) {
    if (seconds_since(started) > 1800 || status_is("interrupted") || status_is("refused"))
      return fail("the delivery was not received: " + read_text(status_file));
    std::this_thread::sleep_for(20ms);
  }
  r.seconds = seconds_since(started);
  const OwnReading own_to = own_reading(pid);
  const CpuTimes after = tree_cpu(pid);
  r.own = own_between(own_from, own_to);
  if (steady_since) {
    r.steady_seconds = seconds_since(*steady_since);
    r.steady_cpu = after.program + after.others - steady_from_cpu;
    r.steady_own = own_between(steady_own_from, own_to);
  }
  r.cpu_x = x_server > 0 ? tree_cpu(x_server).program - x_before : 0;
  r.cpu_program = after.program - before.program;
  r.cpu_web = after.others - before.others;
  r.updates_per_second = upload_seconds > 0 ? damage.updates() / upload_seconds : 0;
  r.bytes_per_update = damage.updates() ? double(damage.bytes()) / damage.updates() : 0;
  r.small_share = damage.updates() ? double(damage.small_updates()) / damage.updates() : 0;
  damage.stop();
  end_group(pid, 20s);
  r.ok = true;
  return r;
}

// The engine alone, in a child process (this program with --engine): it signs in, fetches the
// grant of the delivery and runs the transfer as the program's controller does.
int engine_main(int argc, char** argv) {
  if (argc != 9) return 2;
  const auto steady_number = bench::parse_number(argv[8], 0, std::numeric_limits<double>::max());
  if (!steady_number) return 2;
  const double steady_after = *steady_number;
  const std::string central = argv[2], email = argv[3], code = argv[4], delivery = argv[5];
  const fs::path folder = argv[6], state_dir = argv[7];
  auto client = load_account(central, true, "bench", std::make_shared<testing::MemoryCredentialStore>(),
                             state_dir);
  if (!client->start_sign_in(email, Language::English) || !client->verify_pending_code(code)) {
    std::fprintf(stderr, "engine: sign-in failed\n");
    return 1;
  }
  auto grant = client->fetch_grant(delivery);
  if (!grant) {
    std::fprintf(stderr, "engine: no grant\n");
    return 1;
  }
  TransferOptions o;
  o.folder = folder;
  o.state = state_dir / delivery;
  o.client = "Reelhaul bench";
  o.central = central;
  o.invitation = delivery;
  o.grant = std::move(*grant);
  o.allow_http = true;
  o.local_validation = true;
  // The processor time spent by the inventory (the source check and the listing), written
  // where the bench reads it, so that the run's first seconds can be told from its sending.
  const auto started = Steady::now();
  bool inventory_seen = false, early_seen = false, settled_seen = false, sent_seen = false;
  Steady::time_point inventory_at;
  double inventory_cpu = 0;
  std::optional<Steady::time_point> steady_since;
  double steady_from_cpu = 0;
  auto cpu_now = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
  };
  const auto s = run_transfer(o, make_pause_flag(), [&](TransferEvent event) {
    // The end of the sending (the arrival check begins), where the window's hidden stretch
    // ends too: its wait for the arrival is not set against a hidden window's time.
    if (inventory_seen && !sent_seen &&
        std::holds_alternative<TransferEvent::ArrivalCheckStarted>(event.value)) {
      sent_seen = true;
      std::ofstream(state_dir / "sent.cpu")
          << seconds_since(inventory_at) << ' ' << cpu_now() - inventory_cpu << '\n';
    }
    // Where the window's hidden stretch begins (kHiddenSettle after its hide).
    if (inventory_seen && !settled_seen &&
        seconds_since(inventory_at) >= kEarlySending + kHiddenSettle) {
      settled_seen = true;
      std::ofstream(state_dir / "settled.cpu")
          << seconds_since(inventory_at) << ' ' << cpu_now() - inventory_cpu << '\n';
    }
    if (inventory_seen && steady_after > 0 && !steady_since &&
        seconds_since(inventory_at) >= steady_after) {
      steady_since = Steady::now();
      steady_from_cpu = cpu_now();
    }
    if (early_seen) return;
    rusage usage{};
    if (inventory_seen) {
      // The sending's first seconds, to be set beside the window's.
      if (seconds_since(inventory_at) < kEarlySending) return;
      early_seen = true;
      getrusage(RUSAGE_SELF, &usage);
      std::ofstream(state_dir / "early.cpu")
          << seconds_since(inventory_at) << ' ' << cpu_seconds(usage) - inventory_cpu << '\n';
      return;
    }
    if (!std::holds_alternative<TransferEvent::InventoryReady>(event.value)) return;
    inventory_seen = true;
    inventory_at = Steady::now();
    getrusage(RUSAGE_SELF, &usage);
    inventory_cpu = cpu_seconds(usage);
    std::ofstream(state_dir / "inventory.cpu") << seconds_since(started) << ' ' << inventory_cpu << '\n';
  });
  if (!s) {
    std::fprintf(stderr, "engine: %s\n", s.error().full().c_str());
    return 1;
  }
  if (steady_since) {
    std::ofstream(state_dir / "steady.cpu") << seconds_since(*steady_since) << ' '
                                            << cpu_now() - steady_from_cpu << '\n';
  }
  return 0;
}

RunResult engine_run(const Round& round, const fs::path& work, double steady_after) {
  RunResult r;
  fs::create_directories(work);
  const auto start = Steady::now();
  const pid_t pid =
      spawn({"/proc/self/exe", "--engine", round.services->central_url(), round.services->email(),
             round.services->code(), round.delivery, round.package.string(), work.string(),
             std::to_string(steady_after)},
            environment_with({}), work / "engine.log");
  if (pid <= 0) {
    r.failure = "the engine could not be started";
    return r;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = seconds_since(start);
  r.cpu_program = cpu_seconds(usage);
  // The engine's own start (sign-in, grant) before its transfer is counted in its first seconds.
  std::ifstream(work / "inventory.cpu") >> r.first_seconds >> r.first_cpu_program;
  std::ifstream(work / "early.cpu") >> r.early_engine_seconds >> r.early_engine_cpu;
  std::ifstream(work / "sent.cpu") >> r.sent_engine_seconds >> r.sent_engine_cpu;
  std::ifstream(work / "settled.cpu") >> r.settled_engine_seconds >> r.settled_engine_cpu;
  std::ifstream(work / "steady.cpu") >> r.steady_seconds >> r.steady_cpu;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) r.failure = "the engine failed: " + read_text(work / "engine.log");
  return r;
}

// ---- busy loops beside the runs ----

struct BusyLoops {
  std::vector<pid_t> pids;
  void start(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile std::uint64_t x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
  }
};

struct PhaseFigures {
  double cpu_ratio = 0, throughput_ratio = 0;
  double added_core = 0;   // what the window added while sending, a share of a core
  double hidden_core = 0;  // the same while it was hidden
  double steady_core = 0;  // what it added from --steady-after seconds of the sending on
};

struct PhaseSetting {
  std::size_t feature_bytes = 0;
  int delay_ms = 0;
  std::size_t extra_deliveries = 0;
};

PhaseFigures run_phase(const char* name, unsigned busy, int rounds, const fs::path& program,
                       const fs::path& dir, const PhaseSetting& setting,
                       const WindowExtras& extras, bool& broken) {
  const int delay_ms = setting.delay_ms;
  std::printf(
      "phase %s: %u busy loops beside the runs, storage delay %d ms, %zu extra deliveries, %d "
      "rounds, load %s\n",
      name, busy, delay_ms, setting.extra_deliveries, rounds, load_average().c_str());
  BusyLoops loops;
  loops.start(busy);
  std::vector<double> window_cpu, engine_cpu, cpu_ratio, throughput_ratio, ups, bpu, added, hidden,
      steady, own, steady_own, hidden_own;
  for (int i = 0; i < rounds; ++i) {
    RunResult w, e;
    std::uint64_t bytes = 0;
    for (int k = 0; k < 2; ++k) {
      const bool window_turn = (k == 0) == (i % 2 == 0);
      auto round = start_services(dir / "demo", setting.feature_bytes, delay_ms,
                                  setting.extra_deliveries);
      if (!round) {
        broken = true;
        return {};
      }
      bytes = round->bytes;
      const fs::path work = dir / (std::string(name) + "-" + std::to_string(i) +
                                   (window_turn ? "-window" : "-engine"));
      fs::remove_all(work);
      (window_turn ? w : e) =
          window_turn ? window_run(*round, program, work, extras)
                      : engine_run(*round, work, extras.steady_after);
      const RunResult& r = window_turn ? w : e;
      if (!r.ok) {
        std::fprintf(stderr, "%s round %d: %s\n", name, i + 1, r.failure.c_str());
        broken = true;
        return {};
      }
    }
    const double mib = bytes / 1048576.0;
    std::printf(
        "  round %d: window %.2f s %.1f MiB/s, cpu %.2f s (program %.2f + web %.2f; X server %.2f), "
        "%.1f updates/s %.0f bytes/update (%.0f %% of at most 64 KiB) | engine %.2f s %.1f MiB/s, cpu %.2f s | cpu ratio %.2f, throughput "
        "ratio %.3f | load %s\n",
        i + 1, w.seconds, mib / w.seconds, w.cpu_program + w.cpu_web, w.cpu_program, w.cpu_web,
        w.cpu_x, w.updates_per_second, w.bytes_per_update, w.small_share * 100, e.seconds, mib / e.seconds, e.cpu_program,
        (w.cpu_program + w.cpu_web) / e.cpu_program, e.seconds / w.seconds, load_average().c_str());
    // What the window added in the first seconds (to the inventory) and while it sent.
    const double w_first = w.first_cpu_program + w.first_cpu_web;
    const double w_rest = w.cpu_program + w.cpu_web - w_first;
    const double e_rest = e.cpu_program - e.first_cpu_program;
    std::printf(
        "    to the inventory: window %.2f s, cpu %.2f s (program %.2f + web %.2f) | engine %.2f s, "
        "cpu %.2f s | added %.2f s\n"
        "    sending: window %.2f s, cpu %.2f s | engine %.2f s, cpu %.2f s | added %.2f s, %.3f of a "
        "core\n"
        "    window cpu per second of sending: %.3f in its first %.0f s, %.3f after (engine alone %.3f "
        "throughout: %.3f in its first %.1f s, %.3f after)\n",
        w.first_seconds, w_first, w.first_cpu_program, w.first_cpu_web, e.first_seconds,
        e.first_cpu_program, w_first - e.first_cpu_program, w.seconds - w.first_seconds, w_rest,
        e.seconds - e.first_seconds, e_rest, w_rest - e_rest,
        (w_rest - e_rest) / std::max(1e-9, w.seconds - w.first_seconds), w.early_cpu / kEarlySending,
        kEarlySending, (w_rest - w.early_cpu) / std::max(1e-9, w.seconds - w.first_seconds - kEarlySending),
        e_rest / std::max(1e-9, e.seconds - e.first_seconds),
        e.early_engine_cpu / std::max(1e-9, e.early_engine_seconds), e.early_engine_seconds,
        (e_rest - e.early_engine_cpu) /
            std::max(1e-9, e.seconds - e.first_seconds - e.early_engine_seconds));
    // The main figure: the window's processor time per second of sending less the engine's.
    const double w_rate = w_rest / std::max(1e-9, w.seconds - w.first_seconds);
    const double e_rate = e_rest / std::max(1e-9, e.seconds - e.first_seconds);
    added.push_back(w_rate - e_rate);
    std::printf("    added while sending: %.4f of a core (window %.4f, engine alone %.4f)\n",
                w_rate - e_rate, w_rate, e_rate);
    const double w_sending = std::max(1e-9, w.seconds - w.first_seconds);
    own.push_back(w.own.own() / w_sending);
    std::printf(
        "    the window's own threads while sending: %.4f of a core (web processes %.4f, the "
        "program's threads other than the engine's %.4f); the engine's threads in the program "
        "%.4f, the engine alone %.4f\n",
        w.own.own() / w_sending, w.own.web / w_sending, w.own.program / w_sending,
        w.own.engine / w_sending, e_rate);
    if (w.steady_seconds > 0 && e.steady_seconds > 0) {
      const double ws = w.steady_cpu / w.steady_seconds, es = e.steady_cpu / e.steady_seconds;
      steady.push_back(ws - es);
      steady_own.push_back(w.steady_own.own() / w.steady_seconds);
      std::printf(
          "    steady, from %.0f s of the sending: added %.4f of a core (window %.4f over %.1f s, "
          "engine alone %.4f over %.1f s); the window's own threads %.4f (web processes %.4f)\n",
          extras.steady_after, ws - es, ws, w.steady_seconds, es, e.steady_seconds,
          w.steady_own.own() / w.steady_seconds, w.steady_own.web / w.steady_seconds);
    } else if (extras.steady_after > 0) {
      std::printf("    steady: the sending did not last %.0f s\n", extras.steady_after);
    }
    if (extras.hide) {
      if (w.hidden_seconds <= 0) {
        std::fprintf(stderr, "%s round %d: the sending ended within %.0f s of the hide; give a "
                     "larger --feature-mib\n", name, i + 1, kHiddenSettle);
        broken = true;
        return {};
      }
      const double h_rate = w.hidden_cpu / w.hidden_seconds;
      // The window is measured from kHiddenSettle after its hide until the package is sent, so
      // it is set against the engine alone over the same stretch of its own sending: its first
      // seconds cost more, and its wait for the arrival check costs next to nothing.
      const double e_sent = e.sent_engine_seconds - e.settled_engine_seconds;
      const bool same_stretch = e.settled_engine_seconds > 0 && e_sent > 1;
      const double e_hidden =
          same_stretch ? (e.sent_engine_cpu - e.settled_engine_cpu) / e_sent : e_rate;
      hidden.push_back(h_rate - e_hidden);
      const double hidden_s = w.hidden_seconds;
      hidden_own.push_back(w.hidden_own.own() / hidden_s);
      std::printf(
          "    hidden, from %.0f s after the hide, for %.1f s of the sending: window %.4f of a "
          "core, engine alone %.4f over %.1f s %s, added %.4f; the window's own threads %.4f "
          "(web processes %.4f, the program's other than the engine's %.4f); the engine's "
          "threads in the program %.4f; %d status file writes (one every %.1f s)\n",
          kHiddenSettle, w.hidden_seconds, h_rate, e_hidden,
          same_stretch ? e_sent : e.seconds - e.first_seconds,
          same_stretch ? "(the same stretch of its sending)" : "(its whole sending)",
          h_rate - e_hidden, w.hidden_own.own() / hidden_s, w.hidden_own.web / hidden_s,
          w.hidden_own.program / hidden_s, w.hidden_own.engine / hidden_s,
          w.hidden_status_writes, hidden_s / std::max(1, w.hidden_status_writes));
    }
    std::fflush(stdout);
    window_cpu.push_back(w.cpu_program + w.cpu_web);
    engine_cpu.push_back(e.cpu_program);
    cpu_ratio.push_back((w.cpu_program + w.cpu_web) / e.cpu_program);
    throughput_ratio.push_back(e.seconds / w.seconds);
    ups.push_back(w.updates_per_second);
    bpu.push_back(w.bytes_per_update);
  }
  PhaseFigures f{median(cpu_ratio), median(throughput_ratio), median(added), median(hidden),
                 median(steady)};
  std::printf(
      "phase %s medians: window cpu %.2f s, engine cpu %.2f s, cpu ratio %.2f, throughput ratio "
      "%.3f, %.1f screen updates/s, %.0f bytes/update, added %.4f of a core while sending\n",
      name, median(window_cpu), median(engine_cpu), f.cpu_ratio, f.throughput_ratio, median(ups),
      median(bpu), f.added_core);
  std::printf(
      "phase %s own threads median: the window's own threads %.4f of a core while sending\n", name,
      median(own));
  if (!hidden_own.empty()) {
    std::printf("phase %s hidden median: the window's own threads %.4f of a core while hidden\n",
                name, median(hidden_own));
  }
  if (!steady.empty()) {
    std::printf(
        "phase %s steady median: added %.4f of a core from %.0f s of the sending on; the "
        "window's own threads %.4f\n",
        name, f.steady_core, extras.steady_after, median(steady_own));
  }
  return f;
}

// The web process's anonymous memory at the end of a long run may lie at most this far above
// its size after kSettledMinutes of sending: an upload of hours must not grow the window.
constexpr double kLongRunGrowthMib = 5;
constexpr double kSettledMinutes = 5;

// The long run: one window run of `minutes` of sending, its processes' anonymous memory
// sampled meanwhile, and the slope of each. Gives the bench's exit status.
int long_run(const fs::path& program, const fs::path& dir, const PhaseSetting& setting,
             WindowExtras extras, double minutes) {
  extras.long_run = minutes * 60;
  std::printf(
      "long run: %.0f minutes of sending, a %zu MiB package, storage delay %d ms, %zu extra "
      "deliveries, memory every %.0f s, load %s\n",
      minutes, setting.feature_bytes >> 20, setting.delay_ms, setting.extra_deliveries,
      extras.memory_every, load_average().c_str());
  std::fflush(stdout);
  auto round = start_services(dir / "demo", setting.feature_bytes, setting.delay_ms,
                              setting.extra_deliveries);
  if (!round) return 2;
  const RunResult r = window_run(*round, program, dir / "long-run", extras);
  if (!r.ok) {
    std::fprintf(stderr, "long run: %s\n", r.failure.c_str());
    return 2;
  }
  if (r.memory.size() < 2) {
    std::fprintf(stderr, "long run: too few memory samples\n");
    return 2;
  }
  const double last_t = r.memory.back().first;
  if (r.upload_ended) {
    std::printf("long run: the package was sent after %.1f minutes, before the time asked for\n",
                last_t / 60);
  }
  struct Column {
    const char* name;
    double AnonMemory::*field;
  };
  const Column columns[] = {{"program", &AnonMemory::program},
                            {"web process", &AnonMemory::web},
                            {"network process", &AnonMemory::network}};
  // The first sample at or after the settled time, the reference of the growth target.
  std::size_t settled = 0;
  while (settled + 1 < r.memory.size() && r.memory[settled].first < kSettledMinutes * 60) ++settled;
  const double settled_t = r.memory[settled].first;
  bool ok = true;
  std::printf("long run over %.1f minutes, load %s:\n", last_t / 60, load_average().c_str());
  for (const Column& c : columns) {
    std::vector<double> t_all, m_all, t_late, m_late;
    for (const auto& [t, m] : r.memory) {
      t_all.push_back(t / 60);
      m_all.push_back(m.*c.field);
      if (t >= settled_t) {
        t_late.push_back(t / 60);
        m_late.push_back(m.*c.field);
      }
    }
    const double first = m_all.front(), at_settled = r.memory[settled].second.*c.field,
                 last = m_all.back();
    std::printf(
        "  %-15s %6.1f MiB at the start, %6.1f at %.1f min, %6.1f at the end (%+.1f since %.1f "
        "min); slope %+.3f MiB/min throughout, %+.3f MiB/min from %.1f min on\n",
        c.name, first, at_settled, settled_t / 60, last, last - at_settled, settled_t / 60,
        slope(t_all, m_all), t_late.size() >= 2 ? slope(t_late, m_late) : 0.0, settled_t / 60);
    if (c.field == &AnonMemory::web) ok = last - at_settled <= kLongRunGrowthMib;
  }
  // A run that ends soon after the settled time says nothing of an upload of hours.
  if (last_t < (kSettledMinutes + 5) * 60) {
    std::printf("the run lasted less than %.0f minutes: the growth target is not judged\n",
                kSettledMinutes + 5);
    return 0;
  }
  std::printf(
      "web process's anonymous memory at the end, against its size at %.1f min: %s (target: at "
      "most %.0f MiB above)\n",
      settled_t / 60, ok ? "ok" : "MISSED", kLongRunGrowthMib);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--engine") return engine_main(argc, argv);
  fs::path program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "src" / "main" /
                     "reelhaul-desktop";
  int rounds = 3;
  // Long enough that the upload's first seconds (the source check, the first parts' requests)
  // weigh little beside the steady sending the window has to keep up with: about 53 s here.
  std::size_t feature_mib = 2048;
  // The quiet phase holds every storage answer (an upload that lasts, as over a real link); the
  // busy phase does not, so that the upload is bound by the processors the busy loops take.
  std::optional<int> delay_ms;
  std::size_t extra_deliveries = 0;
  std::string phase = "all";
  double long_run_minutes = 0;
  WindowExtras extras;
  constexpr const char* kUsage =
      "usage: window_bench [--program PATH] [--rounds N] [--feature-mib N] "
      "[--storage-delay-ms N] [--extra-deliveries N] "
      "[--phase quiet|minimized|busy|both|all] [--thread-profile SECONDS] "
      "[--steady-after SECONDS] [--on-upload COMMAND] [--damage-log FILE] "
      "[--env NAME[=VALUE]]...\n"
      "       window_bench --long-run MINUTES [--memory-every SECONDS] [--program PATH] "
      "[--feature-mib N] [--storage-delay-ms N] [--extra-deliveries N] ...\n";
  // Seconds and minutes up to a week: beyond it a number is a typo, not a bench.
  constexpr double kLongest = 7 * 24 * 60 * 60;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    bool read = true;
    if (a == "--program" && has_value) {
      program = argv[++i];
    } else if (a == "--rounds") {
      read = bench::read_option(argc, argv, i, rounds, 1, 1'000);
    } else if (a == "--feature-mib") {
      read = bench::read_option<std::size_t>(argc, argv, i, feature_mib, 1, 1u << 20);
    } else if (a == "--storage-delay-ms") {
      int delay = 0;
      read = bench::read_option(argc, argv, i, delay, 0, 600'000);
      if (read) delay_ms = delay;
    } else if (a == "--extra-deliveries") {
      read = bench::read_option<std::size_t>(argc, argv, i, extra_deliveries, 0, 1'000'000);
    } else if (a == "--thread-profile") {
      read = bench::read_option(argc, argv, i, extras.thread_profile, 0.0, kLongest);
    } else if (a == "--steady-after") {
      read = bench::read_option(argc, argv, i, extras.steady_after, 0.0, kLongest);
    } else if (a == "--long-run") {
      read = bench::read_option(argc, argv, i, long_run_minutes, 0.0, kLongest);
    } else if (a == "--memory-every") {
      read = bench::read_option(argc, argv, i, extras.memory_every, 1.0, kLongest);
    } else if (a == "--phase" && has_value) {
      phase = argv[++i];
    } else if (a == "--on-upload" && has_value) {
      extras.on_upload = argv[++i];
    } else if (a == "--env" && has_value) {
      extras.env.push_back(argv[++i]);
    } else if (a == "--damage-log" && has_value) {
      extras.damage_log = std::fopen(argv[++i], "w");
      if (!extras.damage_log) {
        std::fprintf(stderr, "window_bench: cannot write %s\n", argv[i]);
        return 2;
      }
    } else {
      return bench::print_usage(kUsage, bench::asks_for_help(a));
    }
    if (!read) return bench::print_usage(kUsage, false);
  }
  if (!have_display_and_bus("window_bench")) return 2;
  if (!fs::exists(program)) {
    std::fprintf(stderr, "window_bench: no program at %s\n", program.c_str());
    return 2;
  }
  testing::TempDir dir;
  const pid_t keyring = start_keyring(dir.path());
  std::this_thread::sleep_for(1s);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int quiet_delay = delay_ms.value_or(100), busy_delay = delay_ms.value_or(0);
  std::printf("window_bench: program %s, feature package %zu MiB, %u cores\n", program.c_str(),
              feature_mib, cores);
  if (long_run_minutes > 0) {
    // Unless told otherwise, each part's answer is held long enough that the package lasts a
    // fifth longer than the run (the demo receiver's parts are 5 MiB).
    const std::size_t parts = (feature_mib + 4) / 5;
    const int delay = delay_ms.value_or(static_cast<int>(long_run_minutes * 60 * 1000 * 1.2 / parts));
    const int status = long_run(program, dir.path(), {feature_mib << 20, delay, extra_deliveries},
                                extras, long_run_minutes);
    end_group(keyring, 2s);
    if (extras.damage_log) std::fclose(extras.damage_log);
    return status;
  }
  bool broken = false, missed = false;
  const bool all = phase == "all";
  const PhaseSetting quiet{feature_mib << 20, quiet_delay, extra_deliveries};
  if (phase == "quiet" || phase == "both" || all) {
    const auto f = run_phase("quiet", 0, rounds, program, dir.path(), quiet, extras, broken);
    if (!broken) {
      const bool ok = f.added_core <= kAddedTarget;
      std::printf(
          "added by the window while sending: %.4f of a core (target <= %.2f, aim %.2f) %s; "
          "processor time, window / engine: %.2f\n",
          f.added_core, kAddedTarget, kAddedAim, ok ? "ok" : "MISSED", f.cpu_ratio);
      missed |= !ok;
    }
  }
  if (!broken && (phase == "minimized" || all)) {
    WindowExtras hide = extras;
    hide.hide = true;
    const auto f = run_phase("minimized", 0, rounds, program, dir.path(), quiet, hide, broken);
    if (!broken) {
      const bool ok = f.hidden_core <= kHiddenTarget;
      std::printf("added by the window while minimized: %.4f of a core (target <= %.3f) %s\n",
                  f.hidden_core, kHiddenTarget, ok ? "ok" : "MISSED");
      missed |= !ok;
    }
  }
  if (!broken && (phase == "busy" || phase == "both" || all)) {
    const PhaseSetting busy{feature_mib << 20, busy_delay, extra_deliveries};
    const auto f = run_phase("busy", cores, rounds, program, dir.path(), busy, extras, broken);
    if (!broken) {
      const bool ok = f.throughput_ratio >= kThroughputTarget;
      std::printf("throughput with %u busy loops, window / engine: %.3f (target >= %.2f) %s\n",
                  cores, f.throughput_ratio, kThroughputTarget, ok ? "ok" : "MISSED");
      missed |= !ok;
    }
  }
  end_group(keyring, 2s);
  if (extras.damage_log) std::fclose(extras.damage_log);
  if (broken) return 2;
  return missed ? 1 : 0;
}
