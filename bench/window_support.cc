/*
 * Helpers shared by the window benchmarks: they build child environments, start programs in their
 * own process groups with output sent to a log, and later end those groups. ScreenProbe holds one
 * X connection used to read pixels, fake clicks, and unmap and remap the top-level windows tagged
 * with a given process id. Memory figures come from /proc: smaps_rollup gives Pss_Anon, and stat
 * gives each process's parent and name so a program's direct WebKit children can be summed. slope,
 * median and load_average turn samples and machine state into figures for reports.
 */
#include "window_support.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace reelhaul::bench {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  // Entries are matched by the name before '=', so an extra "HOME=/w" drops the inherited HOME
  // entry. The extras are appended after everything inherited.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
      return name_of(x) == name_of(entry);
    });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& log) {
  // posix_spawn takes non-const char* arrays, so both lists are copied and those copies must live
  // until the call returns.
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // stderr becomes a copy of the log descriptor, so both streams append to the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of 0 makes the child lead a new group whose id equals its pid, which lets
  // end_group signal the whole group as -pid.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a path, and args must not be empty.
  const int rc = posix_spawn(&pid, a[0].c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

void end_group(pid_t pid, std::chrono::seconds grace) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  // The leader's exit is polled every 20 ms. Once grace has passed, the whole group is killed and
  // the leader is reaped.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > grace) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This runs even after the leader has exited, so group members that outlived it are killed too.
  kill(-pid, SIGKILL);
}

bool have_display_and_bus(const char* name) {
  if (getenv("DISPLAY") && getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  std::fprintf(stderr, "%s: run it under xvfb-run and dbus-run-session\n", name);
  return false;
}

pid_t start_keyring(const fs::path& work) {
  return spawn({"/bin/sh", "-c",
                "printf bench-keyring | exec gnome-keyring-daemon --foreground --unlock "
                "--components=secrets"},
               environment_with({"HOME=" + work.string()}), work / "keyring.log");
}

ScreenProbe::~ScreenProbe() {
  if (display) XCloseDisplay(display);
}

bool ScreenProbe::open() {
  display = XOpenDisplay(nullptr);
  return display != nullptr;
}

unsigned long ScreenProbe::pixel(int x, int y) {
  // A 1×1 image of the root window is read. A failed read returns 0, the same value as black.
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return p;
}

void ScreenProbe::click(int x, int y) {
  // Screen -1 means the current screen. The press and release of button 1 make one click, and the
  // flush sends the events at once.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

int ScreenProbe::hide_windows(pid_t pid) {
  // Passing True returns 0 when the atom was never interned, so no window can carry it.
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (wm_pid == 0) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    // Xlib hands back format-32 data as an array of long, which is why the value is read as
    // unsigned long.
    if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &value) == Success &&
        value != nullptr && items == 1 && format == 32 &&
        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid) {
      XUnmapWindow(display, children[i]);
      hidden_.push_back(children[i]);
    }
    if (value) XFree(value);
  }
  if (children) XFree(children);
  XFlush(display);
  // The count includes windows hidden by earlier calls that show_windows has not restored.
  return static_cast<int>(hidden_.size());
}

void ScreenProbe::show_windows() {
  for (unsigned long w : hidden_) XMapWindow(display, w);
  hidden_.clear();
  XFlush(display);
}

double pss_anon_mib(pid_t pid) {
  std::istringstream lines(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(lines, line);) {
    // The value is in kB and starts right after the 9-character prefix. For example, "Pss_Anon:
    // 2048 kB" gives 2.0.
    if (line.rfind("Pss_Anon:", 0) == 0) return std::atof(line.c_str() + 9) / 1024.0;
  }
  return -1;
}

AnonMemory anon_memory(pid_t pid) {
  AnonMemory out;
  out.program = std::max(0.0, pss_anon_mib(pid));
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(e.path() / "stat");
    // rfind is used because the name itself may contain ')'. The state field comes after the last
    // one, then the parent pid.
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    // Only direct children of pid are counted; grandchildren are not.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != pid) {
      continue;
    }
    // The kernel cuts names to 15 characters: "WebKitWebProces", "WebKitNetworkPr".
    const std::string comm = stat.substr(open + 1, close - open - 1);
    const double mib = pss_anon_mib(std::stoi(name));
    // A child that ended between listing /proc and reading it returns -1 and is skipped.
    if (mib < 0) continue;
    if (comm.starts_with("WebKitWebProc")) {
      out.web += mib;
      ++out.web_processes;
    } else if (comm.starts_with("WebKitNetwork")) {
      out.network += mib;
    }
  }
  return out;
}

double slope(const std::vector<double>& xs, const std::vector<double>& ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 2) return 0;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  // For xs {1,2,3} and ys {2,4,6}: the means are 2 and 4, sxy is 4 and sxx is 2, giving a slope of
  // 2. When all xs are equal, sxx is 0 and the result is 0.
  return sxx > 0 ? sxy / sxx : 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // For {3,1,2,4}, sorting gives 1 2 3 4 and n is 4, so the result is (2+3)/2 = 2.5.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string load_average() {
  std::istringstream in(read_text("/proc/loadavg"));
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace reelhaul::bench
