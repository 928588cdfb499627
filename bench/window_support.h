// What the window benchmarks share: processes started in a group of their own, the X screen
// (a pixel, a click), a keyring on the session bus, and small figures helpers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display, whose header's macros clash with the project's names

namespace reelhaul::bench {

std::string read_text(const std::filesystem::path& path);

// The environment of this process with `extra` (NAME=value) replacing what it names.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

// Starts `args` in a process group of its own, stdin from /dev/null, stdout and stderr appended
// to `log`. Gives the process id, or -1.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& log);

// Ends a process group started by spawn: SIGTERM to the leader, SIGKILL to the group after
// `grace` (and to whatever of the group is left once the leader has ended).
void end_group(pid_t pid, std::chrono::seconds grace);

// Whether DISPLAY and a session bus are there; says what to do otherwise, under `name`.
bool have_display_and_bus(const char* name);

// An unlocked keyring on the session bus (gnome-keyring-daemon), ended with end_group.
pid_t start_keyring(const std::filesystem::path& work);

// A connection to the X server of DISPLAY.
struct ScreenProbe {
  _XDisplay* display = nullptr;
  ScreenProbe() = default;
  ScreenProbe(const ScreenProbe&) = delete;
  ScreenProbe& operator=(const ScreenProbe&) = delete;
  ~ScreenProbe();
  bool open();
  // The colour of a point of the screen as 0xRRGGBB.
  unsigned long pixel(int x, int y);
  void click(int x, int y);
  // Unmaps the viewable top-level windows of process `pid` (by their _NET_WM_PID), as a window
  // manager does when it minimizes one; gives how many. `show_windows` maps them again.
  int hide_windows(pid_t pid);
  void show_windows();

 private:
  std::vector<unsigned long> hidden_;
};

// The anonymous memory of one process and of the WebKit processes below it, in MiB: the
// proportional share of anonymous pages (Pss_Anon of /proc/PID/smaps_rollup). Pss alone moves
// with whatever other processes happen to share; the anonymous part is what a process's own
// allocations hold.
struct AnonMemory {
  double program = 0;
  double web = 0;      // every web process of the program, summed
  double network = 0;  // its network process
  int web_processes = 0;
};
// Pss_Anon of one process in MiB, or a negative number when it cannot be read.
double pss_anon_mib(pid_t pid);
// The program `pid` and its WebKit children, told apart by their names.
AnonMemory anon_memory(pid_t pid);

// The least-squares slope of `ys` over `xs` (same length, at least two distinct xs), else 0.
double slope(const std::vector<double>& xs, const std::vector<double>& ys);

double median(std::vector<double> values);
// The load averages of the machine (1, 5 and 15 minutes) as printed by the kernel.
std::string load_average();

}  // namespace reelhaul::bench
