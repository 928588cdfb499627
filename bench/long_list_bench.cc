// long_list_bench: the real program with a list of 20,000 deliveries, under an X server.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session --
//     build/release/bench/long_list_bench build/release/src/main/reelhaul-desktop
//     [--rows N] [--rounds R] [--shots DIR] [--account [--a11y A11Y_PY]]   (one command line)
//
// Starts the demo services in this process, a keyring of its own and the program, signs in
// through the page (xdotool) and then, with the list on screen:
//   1. lists N more deliveries and presses the list's refresh button: the time from the moment
//      the program hands the long View to the page until the window shows it;
//   2. scrolls the list with the mouse wheel, 80 steps down and back up to the top: the longest time
//      without a repaint meanwhile;
//   3. R times, changes one visible delivery's film and refreshes: the time from the View
//      handed to the page until the changed row is on screen;
//   4. forgets the extra deliveries and refreshes: the web process's memory after the list
//      shrank, beside its size before the list grew and its peak.
// With --account, the Account screen of a large account instead: the demo lists N deliveries,
// N authorizations and a roster of N members and N invitations from the start; once the list
// is shown, the sidebar's account block is pressed: the time from the press until the Account
// screen is painted, the longest time without a repaint while it opens (its roster arrives
// meanwhile) and while it is scrolled, and the web process's peak memory above its size
// before the press. With --a11y A11Y_PY (a11y.py of the gui tests, an accessibility bus
// running), the extents that the rows on screen give assistive technology are checked too.
// Throughout, the pointer moves on and off the sidebar's account block every 40 ms; the gaps
// between the window's repaints (X damage reports) show whether the page kept answering.
// When the program hands a View to the page is read from its debug log ("event view (B
// bytes) handed to the page at T s"); when the window shows it, from the X server's damage
// reports and the pixels of the region where the change shows. With --shots, screenshots of
// each step and the program's log are kept there. Exits 1 when a target is missed, 2 when it
// cannot measure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "demo/demo_services.h"
#include "temp_dir.h"
#include "wait_for.h"

// Last: Xlib defines macros (Status, None, Bool) that the headers above must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using reelhaul::testing::wait_for;

namespace {

// Targets.
constexpr double kFirstViewMs = 2000;
constexpr double kChangedRowMs = 50;
constexpr double kRepaintGapMs = 200;
constexpr double kWebPeakMib = 400;
constexpr double kShrunkAboveIdleMib = 50;

// Wall-clock seconds, the clock of the program's debug log.
double now_s() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// Starts `argv` with `env` added, output to `log`; returns its pid (-1 when it cannot start).
// posix_spawn with everything prepared here: a fork() child of this threaded program may not
// allocate or open a stream (a lock another thread held at the fork stays held in the child).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& log) {
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::ranges::any_of(env, [&](const std::string& added) {
      const std::string_view name = std::string_view(added).substr(0, added.find('=') + 1);
      return entry.starts_with(name);
    });
    if (!replaced) vars.emplace_back(entry);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  std::vector<char*> args;
  for (auto& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_for([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// ---- the program's log ----

struct Handed {
  double at = 0;
  std::size_t bytes = 0;
};

std::vector<Handed> views_handed(const fs::path& log) {
  std::vector<Handed> out;
  std::istringstream lines(read_file(log));
  std::string line;
  const std::string marker = "event view (";
  while (std::getline(lines, line)) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    Handed h;
    if (std::sscanf(line.c_str() + at + marker.size(), "%zu bytes) handed to the page at %lf s",
                    &h.bytes, &h.at) == 2) {
      out.push_back(h);
    }
  }
  return out;
}

// ---- processor time ----

// The processor time all of a process's threads have used so far, in seconds.
std::optional<double> cpu_s(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the name: state, then fields 4-13, then utime and stime (fields 14 and 15).
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 3; i <= 13; ++i) fields >> skip;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- memory ----

std::optional<double> status_mib(pid_t pid, const char* field) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  }
  return std::nullopt;
}

// The program's web process (the largest, should there be several).
pid_t web_process(pid_t program) {
  pid_t best = -1;
  double best_rss = -1;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != program) {
      continue;
    }
    const pid_t pid = std::stoi(name);
    const double rss = status_mib(pid, "VmRSS:").value_or(0);
    if (rss > best_rss) {
      best = pid;
      best_rss = rss;
    }
  }
  return best;
}

// ---- X ----

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Damage {
  double at;
  Rect rect;
};

bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Collects the X server's damage reports of the whole screen on a thread of its own, and
// watches one region of the screen: the first damage after which its pixels differ from
// what they were when the watch began. (Damage alone cannot tell what changed: the window
// reports wide bands for small changes.)
class DamageLog {
 public:
  bool start() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    int error = 0;
    if (!XDamageQueryExtension(display_, &event_base_, &error)) return false;
    XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportRawRectangles);
    XFlush(display_);
    thread_ = std::thread([this] { loop(); });
    return true;
  }
  ~DamageLog() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  std::vector<Damage> since(double t) const {
    std::lock_guard lock(mutex_);
    std::vector<Damage> out;
    for (const auto& d : damages_) {
      if (d.at >= t) out.push_back(d);
    }
    return out;
  }
  // Takes the region's pixels as they are now; changed_at() then tells when they changed.
  void watch(Rect region) {
    std::lock_guard lock(mutex_);
    watch_ = region;
    reference_ = grab(region);
    changed_at_.reset();
  }
  std::optional<double> changed_at() const {
    std::lock_guard lock(mutex_);
    return changed_at_;
  }

 private:
  // Called with the mutex held, on the thread that owns the display but for watch(), which
  // the mutex keeps from running beside the loop's own use.
  std::vector<char> grab(const Rect& r) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, static_cast<unsigned>(r.w),
                  static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<char> pixels(image->data,
                             image->data + static_cast<std::size_t>(image->bytes_per_line) * r.h);
    XDestroyImage(image);
    return pixels;
  }

  void loop() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stopping_) {
      {
        std::lock_guard lock(mutex_);
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != event_base_ + XDamageNotify) continue;
          const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
          const Damage d{now_s(), {notify->area.x, notify->area.y, notify->area.width,
                                   notify->area.height}};
          damages_.push_back(d);
          if (watch_ && !changed_at_ && intersects(*watch_, d.rect) && grab(*watch_) != reference_) {
            changed_at_ = d.at;
          }
        }
      }
      poll(&fd, 1, 5);
    }
  }

  Display* display_ = nullptr;
  int event_base_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Damage> damages_;
  std::optional<Rect> watch_;
  std::vector<char> reference_;
  std::optional<double> changed_at_;
};

// Moves the pointer on and off a point every 40 ms while running, so that a page that
// answers repaints the hover state at least that often.
class HoverProbe {
 public:
  HoverProbe(int x, int y, int off_x, int off_y) {
    display_ = XOpenDisplay(nullptr);
    thread_ = std::thread([=, this] {
      bool on = false;
      while (!stopping_) {
        {
          std::lock_guard lock(mutex_);
          if (display_ != nullptr && !paused_) {
            on = !on;
            XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0,
                         on ? x : off_x, on ? y : off_y);
            XFlush(display_);
          }
        }
        std::this_thread::sleep_for(40ms);
      }
    });
  }
  ~HoverProbe() {
    stopping_ = true;
    thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  // While it lives, the pointer is left to the caller.
  struct Pause {
    HoverProbe& probe;
    explicit Pause(HoverProbe& p) : probe(p) {
      std::lock_guard lock(probe.mutex_);
      probe.paused_ = true;
    }
    ~Pause() {
      std::lock_guard lock(probe.mutex_);
      probe.paused_ = false;
    }
  };

 private:
  Display* display_ = nullptr;
  std::mutex mutex_;
  bool paused_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The colour "RRGGBB" of one point of the screen.
std::string pixel(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  std::string out;
  if (image != nullptr) {
    const unsigned long p = XGetPixel(image, 0, 0);
    char text[8];
    std::snprintf(text, sizeof text, "%06lx", p & 0xffffff);
    out = text;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return out;
}

// The longest time without a damage report of the screen between `from` and `to`, and when it
// began.
std::pair<double, double> longest_gap(const std::vector<Damage>& damages, double from, double to) {
  double gap = 0, gap_from = from, previous = from;
  auto note = [&](double at) {
    if (at - previous > gap) {
      gap = at - previous;
      gap_from = previous;
    }
    previous = at;
  };
  for (const auto& d : damages) {
    if (d.at >= from && d.at <= to) note(d.at);
  }
  note(to);
  return {gap, gap_from};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Options {
  std::string program;
  std::size_t rows = 20'000;
  int rounds = 5;
  fs::path shots;
  bool account = false;
  fs::path a11y;
  pid_t program_pid = -1;  // once started
};

// The Account screen of the account whose long lists the demo listed from the start, the list
// screen shown (see the file's comment). Gives 0 when every target was met, 1 when one was
// missed, 2 when it could not measure.
int account_screen(const Options& options, const fs::path& log, DamageLog& damage,
                   HoverProbe& probe, pid_t web, double idle_rss, std::atomic<double>& peak_rss,
                   const std::function<void(const std::string&)>& shot) {
  constexpr double kOpenMs = 1000;
  constexpr double kAboveIdleMib = 300;
  std::printf("long_list_bench: the Account screen with %zu deliveries, %zu authorizations, %zu "
              "members and %zu invitations; web process before the press: %.0f MiB\n",
              options.rows, options.rows, options.rows, options.rows, idle_rss);
  int result = 0;
  peak_rss = idle_rss;
  // The title of the main column: the list's until the Account screen is painted.
  damage.watch(Rect{300, 24, 420, 40});
  double pressed = 0;
  {
    HoverProbe::Pause pause(probe);
    run("xdotool mousemove --sync 60 760");
    pressed = now_s();
    run("xdotool click 1");
  }
  std::optional<double> painted;
  wait_for([&] { return (painted = damage.changed_at()).has_value(); }, 300s);
  if (!painted) {
    std::printf("the Account screen was not painted within 300 s of the press\n");
    return 1;
  }
  const double open_ms = (*painted - pressed) * 1000;
  std::printf("Account screen painted %.0f ms after the press (target %.0f ms)\n", open_ms, kOpenMs);
  if (open_ms > kOpenMs) result = 1;
  // Its roster arrives meanwhile: the opening is timed until the Views have stopped for 2 s
  // (at most 120 s), and half a second more for the damage reports.
  double quiet_from = now_s();
  std::size_t views = views_handed(log).size();
  wait_for(
      [&] {
        const std::size_t now = views_handed(log).size();
        if (now != views) {
          views = now;
          quiet_from = now_s();
        }
        return now_s() - quiet_from > 2;
      },
      120s);
  const double opened = now_s();
  std::this_thread::sleep_for(500ms);
  shot("account-1-opened");
  {
    const auto [gap, at] = longest_gap(damage.since(pressed), pressed, opened);
    std::printf("while it opened and its roster came (%.1f s): longest time without a repaint %.0f ms, "
                "%.2f s after the press (target %.0f ms)\n",
                opened - pressed, gap * 1000, at - pressed, kRepaintGapMs);
    if (gap * 1000 > kRepaintGapMs) result = 1;
  }

  // Scrolled down through its lists and back, the pointer over the main column.
  {
    HoverProbe::Pause pause(probe);
    const double from = now_s();
    run("xdotool mousemove --sync 700 520 click --repeat 80 --delay 40 5 click --repeat 80 --delay 40 4");
    const double to = now_s();
    std::this_thread::sleep_for(500ms);
    const auto [gap, at] = longest_gap(damage.since(from), from, to);
    std::printf("scrolled for %.1f s (80 wheel steps down, 80 up): longest time without a repaint "
                "%.0f ms, %.2f s into the scroll (target %.0f ms)\n",
                to - from, gap * 1000, at - from, kRepaintGapMs);
    if (gap * 1000 > kRepaintGapMs) result = 1;
  }
  shot("account-2-scrolled");

  if (!options.a11y.empty()) {
    // Down to the roster, then the extents of the rows there.
    {
      HoverProbe::Pause pause(probe);
      run("xdotool mousemove --sync 700 520 click --repeat 40 --delay 20 5");
    }
    std::this_thread::sleep_for(1s);
    const std::string command = "/usr/bin/python3 '" + options.a11y.string() + "' --pid " +
                                std::to_string(options.program_pid) + " row-extents";
    const bool extents = run(command);
    std::printf("rows' extents on the accessibility bus: %s\n", extents ? "as drawn" : "wrong");
    if (!extents) result = 1;
  }

  const double rss = status_mib(web, "VmRSS:").value_or(0);
  std::printf("web process: %.0f MiB before the press, peak %.0f MiB, %.0f MiB at the end (target "
              "peak at most %.0f above)\n",
              idle_rss, peak_rss.load(), rss, kAboveIdleMib);
  if (peak_rss > idle_rss + kAboveIdleMib) result = 1;
  std::printf("%s\n", result == 0 ? "long_list_bench: every target met"
                                  : "long_list_bench: a target was missed");
  return result;
}

int usage(const char* self) {
  std::cerr << "usage: " << self
            << " PROGRAM [--rows N] [--rounds R] [--shots DIR] [--account [--a11y A11Y_PY]]\n"
            << "  run under an X server with a session bus, for instance:\n"
            << "  xvfb-run -a -s \"-screen 0 1280x900x24\" dbus-run-session -- " << self
            << " build/release/src/main/reelhaul-desktop\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      options.rows = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--account") {
      options.account = true;
    } else if (arg == "--a11y" && i + 1 < argc) {
      options.a11y = fs::absolute(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::atoi(argv[++i]);
    } else if (arg == "--shots" && i + 1 < argc) {
      options.shots = argv[++i];
    } else if (options.program.empty() && arg[0] != '-') {
      options.program = fs::absolute(arg);
    } else {
      return usage(argv[0]);
    }
  }
  if (options.program.empty() || options.rows == 0 || options.rounds < 1) return usage(argv[0]);
  if (std::getenv("DISPLAY") == nullptr) {
    std::cerr << "long_list_bench: no DISPLAY\n";
    return usage(argv[0]);
  }
  signal(SIGPIPE, SIG_IGN);
  auto shot = [&](const std::string& name) {
    if (options.shots.empty()) return;
    fs::create_directories(options.shots);
    run("import -window root '" + (options.shots / (name + ".png")).string() + "'");
  };
  auto cannot = [](const std::string& why) {
    std::cerr << "long_list_bench: " << why << "\n";
    return 2;
  };

  reelhaul::testing::TempDir work;
  fs::create_directories(work / "data");
  fs::create_directories(work / "cache");
  fs::permissions(work / "data", fs::perms::owner_all);

  // A keyring of its own, in the program's data folder, created unlocked.
  const pid_t keyring = spawn(
      {"sh", "-c",
       "printf bench-keyring | exec gnome-keyring-daemon --foreground --unlock "
       "--components=secrets >/dev/null 2>&1"},
      {"XDG_DATA_HOME=" + (work / "data").string()}, {});
  const bool keyring_up = wait_for(
      [] {
        return run("gdbus call --session --dest org.freedesktop.DBus --object-path "
                   "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                   "org.freedesktop.secrets 2>/dev/null | grep -q true");
      },
      10s);
  if (!keyring_up) return cannot("the keyring did not start (is a session bus running?)");

  // The Account screen's account has its long lists from the start: they arrive with the
  // sign-in, as a large account's do.
  const std::size_t from_start = options.account ? options.rows : 0;
  auto started = reelhaul::demo::DemoServices::start({.folder = work / "demo",
                                                      .feature_bytes = 1u << 20,
                                                      .extra_deliveries = from_start,
                                                      .extra_authorizations = from_start,
                                                      .extra_members = from_start,
                                                      .notify = {}});
  if (!started) return cannot(started.error().full());
  auto& demo = **started;
  const std::string feature = demo.deliveries().front().id;

  DamageLog damage;
  if (!damage.start()) return cannot("the X server does not report damage");

  const fs::path log = work / "program.log";
  const pid_t program = spawn(
      {options.program},
      {"REELHAUL_DEV_ENVIRONMENT=bench", "REELHAUL_DEV_CENTRAL_URL=" + demo.central_url(),
       "XDG_DATA_HOME=" + (work / "data").string(), "XDG_CACHE_HOME=" + (work / "cache").string(),
       "G_MESSAGES_DEBUG=reelhaul"},
      log);
  if (program < 0) {
    stop(keyring);
    return cannot("the program could not be started: " + options.program);
  }
  options.program_pid = program;
  int result = 0;
  auto finish = [&](int code) {
    stop(program);
    stop(keyring);
    if (!options.shots.empty()) {
      std::error_code ec;
      fs::create_directories(options.shots, ec);
      fs::copy_file(log, options.shots / "program.log", fs::copy_options::overwrite_existing, ec);
    }
    return code;
  };
  auto logged = [&](const std::string& text) { return read_file(log).find(text) != std::string::npos; };

  // The window (no window manager: at the screen's origin) and its first view.
  const bool painted = wait_for([] { return pixel(40, 600) == "112e35"; }, 60s);
  if (!painted) return finish(cannot("the program's first view was not painted within 60 s"));
  std::this_thread::sleep_for(1s);

  // Sign in through the page, as a person does.
  run("xdotool mousemove --sync 470 215 click 1");
  run("xdotool type --delay 20 '" + demo.email() + "'; xdotool key ctrl+a; xdotool type --delay 20 '" +
      demo.email() + "'; xdotool key Return");
  if (!wait_for([&] { return logged("command sign_in answered"); }, 20s)) {
    return finish(cannot("the page did not send sign_in"));
  }
  for (int attempt = 0; attempt < 6 && !logged("command verify_code answered"); ++attempt) {
    std::this_thread::sleep_for(1s);
    run("xdotool key ctrl+a; xdotool type --delay 20 '" + demo.code() + "'; xdotool key Return");
    wait_for([&] { return logged("command verify_code answered"); }, 5s);
  }
  const fs::path account = work / "data" / "Reelhaul" / "account.json";
  if (!wait_for([&] { return read_file(account).find("\"email\"") != std::string::npos; }, 30s)) {
    return finish(cannot("the sign-in did not complete"));
  }
  std::this_thread::sleep_for(3s);
  shot("1-signed-in");

  if (options.account) {
    // The account's long lists come with the sign-in: the list is shown once a long View has
    // been handed over, both lists were asked for, no View has followed for 3 s and the program
    // has stopped working (under 0.1 s of processor time over the last 2 s). A quiet spell
    // alone is not enough on a busy machine: the authorizations' reply can still be read there
    // more than 3 s after the deliveries' View, and the press then meets their View instead.
    const std::size_t long_bytes = options.rows * 100;
    const bool long_view = wait_for(
        [&] {
          for (const auto& h : views_handed(log)) {
            if (h.bytes >= long_bytes) return true;
          }
          return false;
        },
        300s);
    if (!long_view) return finish(cannot("no long View was handed to the page within 300 s"));
    std::deque<std::pair<double, double>> used;  // (when, processor time so far), last 2 s
    const bool settled = wait_for(
        [&] {
          const double at = now_s();
          used.emplace_back(at, cpu_s(program).value_or(0));
          while (at - used.front().first > 2) used.pop_front();
          const bool idle = at - used.front().first > 1.8 &&
                            used.back().second - used.front().second < 0.1;
          const auto views = views_handed(log);
          const double last = views.empty() ? 0 : views.back().at;
          const bool asked = demo.account_api().count("GET", "/v1/deliveries") > 0 &&
                             demo.account_api().count("GET", "/v1/authorizations") > 0;
          return asked && idle && at - last > 3;
        },
        300s);
    if (!settled) return finish(cannot("the program was still busy with its lists 300 s on"));
    shot("account-0-list");
  }
  const pid_t web = web_process(program);
  if (web <= 0) return finish(cannot("no web process found"));
  const double idle_rss = status_mib(web, "VmRSS:").value_or(0);

  // Memory of the web process, sampled every 100 ms from here on.
  // A jthread, so that an early return (a step that could not be measured) stops and joins it
  // rather than ending the bench in std::terminate.
  std::atomic<double> peak_rss{idle_rss};
  std::jthread sampler([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const double rss = status_mib(web, "VmRSS:").value_or(0);
      if (rss > peak_rss) peak_rss = rss;
      std::this_thread::sleep_for(100ms);
    }
  });

  // The account block sits at the foot of the sidebar; the probe moves between it and the
  // sidebar's empty middle.
  HoverProbe probe(60, 760, 60, 420);
  const int refresh_x = 1040, refresh_y = 53;
  auto refresh = [&] {
    HoverProbe::Pause pause(probe);
    run("xdotool mousemove --sync " + std::to_string(refresh_x) + " " + std::to_string(refresh_y) +
        " click 1");
  };
  // Where a View's change shows (no window manager: the window is at the screen's origin):
  // the sidebar's summary, whose counts grow with the list, and the title of the feature's
  // row, the first transfer row under the two authorizations.
  const Rect summary{14, 85, 150, 135};
  const Rect feature_title{300, 452, 350, 26};
  auto first_view_after = [&](double from, auto&& accept) -> std::optional<Handed> {
    for (const auto& h : views_handed(log)) {
      if (h.at >= from && accept(h.bytes)) return h;
    }
    return std::nullopt;
  };
  auto last_view_before = [&](double from, double until) -> std::pair<std::optional<Handed>, int> {
    std::optional<Handed> last;
    int count = 0;
    for (const auto& h : views_handed(log)) {
      if (h.at >= from && h.at <= until) {
        last = h;
        ++count;
      }
    }
    return {last, count};
  };
  const std::size_t long_bytes = options.rows * 100;  // far more than any short list's View

  std::printf("long_list_bench: %zu extra deliveries, %d rounds; web process idle: %.0f MiB\n",
              options.rows, options.rounds, idle_rss);
  const double began = now_s();

  if (options.account) {
    return finish(account_screen(options, log, damage, probe, web, idle_rss, peak_rss, shot));
  }

  // 1. The long list arrives.
  demo.add_extra_deliveries(options.rows);
  damage.watch(summary);
  const double clicked = now_s();
  refresh();
  std::optional<Handed> long_view;
  wait_for([&] { return (long_view = first_view_after(clicked, [&](std::size_t b) { return b >= long_bytes; })).has_value(); },
           120s);
  if (!long_view) return finish(cannot("no long View was handed to the page within 120 s"));
  std::optional<double> first_paint;
  wait_for([&] { return (first_paint = damage.changed_at()).has_value(); }, 300s);
  shot("2-long-list");
  double first_ms = -1;
  if (first_paint) {
    first_ms = (*first_paint - long_view->at) * 1000;
    std::printf("first long View (%zu bytes): handed %.0f ms after the click, painted %.0f ms after "
                "it was handed (target %.0f ms)\n",
                long_view->bytes, (long_view->at - clicked) * 1000, first_ms, kFirstViewMs);
  } else {
    std::printf("first long View (%zu bytes): not painted within 300 s\n", long_view->bytes);
  }
  if (!first_paint || first_ms > kFirstViewMs) result = 1;
  if (first_paint) {
    // The damage reports of the half second after the first paint must have come in before
    // the gap is read, or that half second would count as one without a repaint.
    const double until = *first_paint + 0.5;
    while (now_s() < until + 0.1) std::this_thread::sleep_for(20ms);
    const auto [gap, at] = longest_gap(damage.since(clicked), clicked, until);
    std::printf("while the long list was fetched, handed over and first painted: longest time "
                "without a repaint %.0f ms, from %.0f ms after the click (target %.0f ms)\n",
                gap * 1000, (at - clicked) * 1000, kRepaintGapMs);
  }

  // 2. The long list scrolled with the mouse wheel, down a few hundred rows and back to the top
  // (where the later steps look): every frame draws rows the virtualiser has just put there.
  // The pointer stays over the list meanwhile, so the hover probe rests: every wheel step moves
  // the list, and the gaps are timed over those steps alone (a step upwards at the top would
  // move nothing); a few more steps up, untimed, make sure the list is back at its top.
  std::optional<std::pair<double, double>> scrolled;
  if (first_paint) {
    std::this_thread::sleep_for(1s);
    HoverProbe::Pause pause(probe);
    const double from = now_s();
    run("xdotool mousemove --sync 700 520 click --repeat 80 --delay 40 5 click --repeat 80 --delay 40 4");
    const double to = now_s();
    run("xdotool click --repeat 20 --delay 20 4");
    std::this_thread::sleep_for(500ms);
    scrolled = {from, now_s()};
    const auto [gap, at] = longest_gap(damage.since(from), from, to);
    std::printf("scrolled for %.1f s (80 wheel steps down, 80 up): longest time without a repaint "
                "%.0f ms, %.2f s into the scroll (target %.0f ms)\n",
                to - from, gap * 1000, at - from, kRepaintGapMs);
    if (gap * 1000 > kRepaintGapMs) result = 1;
    shot("2b-scrolled");
  }

  // 3. One row changes.
  std::vector<double> changed_ms;
  for (int round = 1; first_paint && round <= options.rounds; ++round) {
    std::this_thread::sleep_for(2s);
    demo.account_api().edit_delivery(feature, [round](reelhaul::Json& d) {
      d["film"] = "Les Étoiles du Nord " + std::string(static_cast<std::size_t>(round % 2 + 1), '*');
    });
    damage.watch(feature_title);
    const double at = now_s();
    refresh();
    std::optional<Handed> handed;
    wait_for([&] { return (handed = first_view_after(at, [&](std::size_t b) { return b >= long_bytes; })).has_value(); },
             60s);
    std::optional<double> painted_at;
    if (handed) wait_for([&] { return (painted_at = damage.changed_at()).has_value(); }, 60s);
    if (!painted_at) {
      std::printf("round %d: the changed row was not painted within 60 s\n", round);
      result = 1;
      break;
    }
    auto [last, count] = last_view_before(at, *painted_at);
    const double ms = (*painted_at - last->at) * 1000;
    changed_ms.push_back(ms);
    std::printf("round %d: painted %.1f ms after the last View handed before it (%d Views since the "
                "click; %.0f ms after the click)\n",
                round, ms, count, (*painted_at - at) * 1000);
  }
  shot("3-changed-row");
  if (!changed_ms.empty()) {
    std::printf("one changed row: median %.1f ms (target %.0f ms)\n", median(changed_ms),
                kChangedRowMs);
    if (median(changed_ms) > kChangedRowMs) result = 1;
  }

  // 4. The list shrinks back.
  demo.remove_extra_deliveries();
  const double shrink_at = now_s();
  refresh();
  const bool shrunk = wait_for(
      [&] { return first_view_after(shrink_at, [&](std::size_t b) { return b < long_bytes / 10; }).has_value(); },
      60s);
  std::this_thread::sleep_for(10s);
  shot("4-shrunk");
  const double ended = now_s();
  sampler.request_stop();
  sampler.join();
  const double after_rss = status_mib(web, "VmRSS:").value_or(0);
  std::printf("web process: idle %.0f MiB, peak %.0f MiB (target below %.0f), %.0f MiB 10 s after "
              "the list shrank%s (target at most %.0f above idle)\n",
              idle_rss, peak_rss.load(), kWebPeakMib, after_rss, shrunk ? "" : " (no short View seen)",
              kShrunkAboveIdleMib);
  if (peak_rss > kWebPeakMib || after_rss > idle_rss + kShrunkAboveIdleMib || !shrunk) result = 1;

  // Repaints: the longest time without any damage while the probe moved the pointer (the
  // scroll, timed on its own above, left out).
  const auto damages = damage.since(began);
  auto [gap, gap_from] = longest_gap(damages, began, scrolled ? scrolled->first : ended);
  if (scrolled) {
    const auto [after, after_from] = longest_gap(damages, scrolled->second, ended);
    if (after > gap) std::tie(gap, gap_from) = std::tie(after, after_from);
  }
  // Where it was: the long list arrived at `clicked`, the rounds followed, the list shrank at
  // `shrink_at`.
  std::printf("longest time without a repaint: %.0f ms over %.1f s, %zu damage reports (target %.0f ms); "
              "it began %.2f s after the start (long list asked for at %.2f s, shrunk at %.2f s)\n",
              gap * 1000, ended - began, damages.size(), kRepaintGapMs, gap_from - began,
              clicked - began, shrink_at - began);
  if (gap * 1000 > kRepaintGapMs) result = 1;

  std::printf("%s\n", result == 0 ? "long_list_bench: every target met" : "long_list_bench: a target was missed");
  return finish(result);
}
