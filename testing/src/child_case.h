// Runs one case of a test in a fresh process: this test program started again (posix_spawn of
// /proc/self/exe), filtered to the running test, with environment variables naming the case
// and its argument.
//
// Why not fork() alone: a forked child copies the memory of every thread of the test program
// (detached threads of earlier tests, the sanitizer's runtime) but runs only the forking one, so
// a lock that another thread held at the moment of the fork (the allocator's, stdio's, the
// dynamic loader's) stays held for ever in the child, and the case then reports a hang that is
// not the code's. A program started afresh holds no lock it did not take itself.
//
// A case's work is registered by name when the test program starts; a child started for
// that name runs it before any test and ends with its report:
//
//   const bool registered = testing::register_child_work(
//       "restore", [](const std::string& folder) { return restore_report(folder); });
//   ...
//   const ChildRun run = testing::run_child_case("restore", dir.string(), {.time = 5s});
//
// The report travels on a pipe of its own (the child's standard output is not read), and the
// time limit counts from the moment the child begins the work until the work has returned,
// less the time the child's main thread (the one that does the work) spent waiting for a
// processor: starting a program on a busy machine, or other programs running first, is not
// taken for the case's own time, while a case that blocks (on a pipe nobody writes, say) or
// loops still runs out of it. The leak checker's look after the work has a limit of its own.
//
// Nothing the child checks is lost: a check that fails during the work (EXPECT_*, ADD_FAILURE)
// travels back on the same pipe and fails the parent's running test at the check's place in
// the source, and, when the leak checker is built in, memory the work lost fails it as well.
// The memory limit holds the child's peak resident size (its high-water mark, reset by the
// child itself as the work begins) against the size it had then, so a peak is seen however
// short it was and however late the parent looked.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul::testing {

// The work of one case, run in the child with the argument the parent gave; gives the report.
using ChildWork = std::function<std::string(const std::string& argument)>;

// Registers the work of the cases named `name`; meant for a namespace-scope initialiser, so
// that the child knows it before its tests would run. Gives true.
bool register_child_work(std::string name, ChildWork work);

// In the child, during its work: adds `text` to the report now (the parent may be waiting for
// it, see ChildProcess::wait_for_report).
void child_report(std::string_view text);
// In the child, during its work: waits until the parent lets go (ChildProcess::let_go) or has
// ended.
void wait_for_parent();

struct ChildLimits {
  // From the case's start in the child to its end, its main thread's waits for a processor
  // left out.
  std::chrono::milliseconds time{5000};
  std::uint64_t memory = 0;              // largest growth of the peak resident size; 0: not watched
};

struct ChildRun {
  bool ended = false;  // finished its work within the limits, every check in it met
  std::string report;
  std::chrono::milliseconds took{0};  // from the case's start to the child's end
  std::uint64_t memory_growth = 0;    // the peak resident size above the size at the case's start
  std::string failure;  // why it did not end so, naming the case and its argument; "" if it did
};

// Whether a child's lost memory is looked for: the program has the leak checker linked in
// (a sanitized build, or a test program linked with -fsanitize=leak).
bool child_leaks_are_checked();

class ChildProcess {
 public:
  // Starts this test program again for the case `name` of the running test.
  ChildProcess(std::string_view name, std::string_view argument);
  ~ChildProcess();  // a child still running is killed and waited for
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool spawned() const { return pid_ > 0; }
  // Waits until the report read so far holds `text`; false when the child ends first or
  // `limit` (counted from the case's start as ChildLimits::time is) passes.
  bool wait_for_report(std::string_view text, std::chrono::milliseconds limit);
  // What the child has reported so far (as read by the last wait).
  std::string report() const;
  // Closes the child's standard input, which ends wait_for_parent in the child.
  void let_go();
  // Waits for the child's end within `limits`; a child past a limit is killed. Each check that
  // failed in the child is added as a failure of the running test.
  ChildRun finish(ChildLimits limits);

 private:
  // Reads what the child wrote, waiting at most `wait`; false once the pipe is closed.
  bool read_some(std::chrono::milliseconds wait);
  // Takes in bytes read from the pipe (see the messages in child_case.cc).
  void take(std::string_view bytes);
  // Waits (at most a minute, for the program's start) until the child reaches its case.
  bool wait_for_start();

  // "the child case "name" (argument "...")", the beginning of each failure.
  std::string describe() const;
  // The time since the case's start, less the child's main thread's waits for a processor.
  std::chrono::nanoseconds case_time() const;

  enum class Reading : std::uint8_t { Start, Base, Report, Check, Peak, Done };

  std::string name_;
  std::string argument_;
  pid_t pid_ = -1;
  int report_fd_ = -1;
  int input_fd_ = -1;
  Reading reading_ = Reading::Start;
  std::string report_;
  std::string number_;  // the base or peak being read
  std::string check_;   // the failed check being read
  std::vector<std::string> checks_;  // each failed check, "file\x1fline\x1fmessage"
  bool started_ = false;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::nanoseconds queued_at_start_{0};  // the child's main thread's, at start_
  std::optional<std::uint64_t> base_memory_;  // none when the child could not reset its peak
  std::optional<std::uint64_t> peak_memory_;  // as the child reported it at its end
  std::optional<int> status_;  // the wait status once reaped
};

// ChildProcess(name, argument).finish(limits).
ChildRun run_child_case(std::string_view name, std::string_view argument, ChildLimits limits);

}  // namespace reelhaul::testing
