#include "child_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "thread_cpu_clock.h"

extern char** environ;

// The leak checker's own look, present when the program has the leak checker linked in (with
// AddressSanitizer, or on its own with -fsanitize=leak, whatever this file was compiled with);
// null otherwise.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace reelhaul::testing {
namespace {

constexpr const char* kCaseVar = "REELHAUL_CHILD_CASE";
constexpr const char* kArgumentVar = "REELHAUL_CHILD_ARGUMENT";
// The child's end of the report pipe.
constexpr int kReportFd = 3;
// What the child writes on the pipe, in this order:
//   kStarted <base> '\n'        it has reached its case; <base> is its resident size in bytes
//                               once its peak was reset, or "-" when it could not be reset
//   the report                  (child_report, then the work's result)
//   kCheck file kField line kField message kCheckEnd
//                               a check that failed, as it failed (anywhere after the start,
//                               after kFinished too: lost memory is looked for then)
//   kFinished <peak> '\n'       it has finished its case; <peak> is its peak resident size
constexpr char kStarted = '\x02';
constexpr char kFinished = '\x03';
constexpr char kCheck = '\x04';
constexpr char kCheckEnd = '\x05';
constexpr char kField = '\x1f';
// How long the program may take to start and reach its case, on a machine as busy as it gets.
constexpr std::chrono::minutes kStartLimit{1};
// How long the program may take, once its case has finished, to look for lost memory and exit.
constexpr std::chrono::minutes kEndLimit{1};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A size line of /proc/<pid>/status ("VmHWM", "VmRSS") in bytes; none when it cannot be read
// (the process has ended, say).
std::optional<std::uint64_t> status_bytes(const std::string& pid, std::string_view field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_bytes(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

// A copy of `fd` numbered above the standard streams and the child's report descriptor, so
// that moving it onto one of them in the child is never a move onto itself.
int high_copy(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return copy;
}

// Whether `name=value` sets one of the variables the child must not inherit: the case's own
// (set again below) and those that would make the filtered test skip or repeat.
bool dropped_variable(std::string_view entry) {
  for (std::string_view name :
       {std::string_view(kCaseVar), std::string_view(kArgumentVar),
        std::string_view("GTEST_SHARD_INDEX"), std::string_view("GTEST_TOTAL_SHARDS"),
        std::string_view("GTEST_OUTPUT")}) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

std::map<std::string, ChildWork>& works() {
  static std::map<std::string, ChildWork> registered;
  return registered;
}

void send_check(const char* file, int line, std::string_view message) {
  std::string text(1, kCheck);
  text += file != nullptr ? file : "";
  text += kField;
  text += std::to_string(line);
  text += kField;
  text += message;
  text += kCheckEnd;
  write_all(kReportFd, text);
}

// In a child, sends each check that fails to the parent as it fails: the child's standard
// output, where the test program would print it, is not read.
class CheckSender final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) send_check(result.file_name(), result.line_number(), result.message());
  }
};

// In the child, as the work begins: resets its peak resident size to the present one and gives
// that size; none when the peak cannot be reset (it would then hold the program's start).
std::optional<std::uint64_t> reset_peak() {
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    if (!clear) return std::nullopt;
  }
  return status_bytes("self", "VmHWM");
}

// In a child, runs its case's work before any test and ends the process with the report,
// without the program's exit handlers (nothing of the test program's own end runs twice).
class ChildCaseRunner final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv(kCaseVar);
    if (name == nullptr) return;
    const char* argument = std::getenv(kArgumentVar);
    const auto work = works().find(name);
    if (work == works().end()) {
      std::fprintf(stderr, "no work registered for the child case \"%s\"\n", name);
      ::_exit(2);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new CheckSender);
    const std::optional<std::uint64_t> base = reset_peak();
    write_all(kReportFd, std::string(1, kStarted) + (base ? std::to_string(*base) : "-") + "\n");
    const std::string report = work->second(argument != nullptr ? argument : "");
    write_all(kReportFd, report);
    const std::optional<std::uint64_t> peak = status_bytes("self", "VmHWM");
    // The case ends here: its time limit does not hold the leak checker's look below (seconds
    // of a thread of the checker's own, which a busy machine stretches).
    write_all(kReportFd, std::string(1, kFinished) + (peak ? std::to_string(*peak) : "-") + "\n");
    // _exit skips the leak checker's own look at the end: look now, while the work's threads
    // and everything it still holds are as they were. The checker's report goes to standard
    // error, which the child shares with the parent.
    if (child_leaks_are_checked() && __lsan_do_recoverable_leak_check() != 0) {
      send_check(__FILE__, __LINE__, "lost memory: LeakSanitizer's report is above");
    }
    ::_exit(0);
  }
};

[[maybe_unused]] ::testing::Environment* const runner =
    ::testing::AddGlobalTestEnvironment(new ChildCaseRunner);

}  // namespace

bool child_leaks_are_checked() {
  return &__lsan_do_recoverable_leak_check != nullptr;
}

bool register_child_work(std::string name, ChildWork work) {
  works()[std::move(name)] = std::move(work);
  return true;
}

void child_report(std::string_view text) {
  write_all(kReportFd, text);
}

void wait_for_parent() {
  char byte = 0;
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

ChildProcess::ChildProcess(std::string_view name, std::string_view argument)
    : name_(name), argument_(argument) {
  // A child asking for a child of its own would start the same test again and again.
  if (std::getenv(kCaseVar) != nullptr) std::abort();
  int report[2];
  int input[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return;
  if (::pipe2(input, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return;
  }
  report_fd_ = report[0];
  input_fd_ = input[1];
  const int report_end = high_copy(report[1]);
  const int input_end = high_copy(input[0]);

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=";
  if (test != nullptr) filter += std::string(test->test_suite_name()) + "." + test->name();
  std::string repeat = "--gtest_repeat=1";
  std::vector<char*> argv = {self.data(), filter.data(), repeat.data(), nullptr};

  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!dropped_variable(*e)) vars.emplace_back(*e);
  }
  vars.push_back(std::string(kCaseVar) + "=" + std::string(name));
  vars.push_back(std::string(kArgumentVar) + "=" + std::string(argument));
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_end, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, report_end, kReportFd);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(report_end);
  ::close(input_end);
  if (rc == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {report_fd_, input_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string ChildProcess::describe() const {
  return "the child case \"" + name_ + "\" (argument \"" + argument_ + "\")";
}

void ChildProcess::take(std::string_view bytes) {
  for (const char byte : bytes) {
    switch (reading_) {
      case Reading::Start:
        if (byte == kStarted) {
          reading_ = Reading::Base;
          started_ = true;
          start_ = std::chrono::steady_clock::now();
          queued_at_start_ = main_thread_queued_time(pid_);
        }
        break;
      case Reading::Base:
      case Reading::Peak:
        if (byte != '\n') {
          number_ += byte;
          break;
        }
        (reading_ == Reading::Base ? base_memory_ : peak_memory_) = parse_bytes(number_);
        number_.clear();
        reading_ = reading_ == Reading::Base ? Reading::Report : Reading::Done;
        break;
      case Reading::Report:
        if (byte == kCheck) {
          reading_ = Reading::Check;
        } else if (byte == kFinished) {
          reading_ = Reading::Peak;
        } else {
          report_ += byte;
        }
        break;
      case Reading::Check:
        if (byte == kCheckEnd) {
          checks_.push_back(std::move(check_));
          check_.clear();
          reading_ = Reading::Report;
        } else {
          check_ += byte;
        }
        break;
      case Reading::Done:
        if (byte == kCheck) reading_ = Reading::Check;
        break;
    }
  }
}

bool ChildProcess::read_some(std::chrono::milliseconds wait) {
  if (report_fd_ < 0) return false;
  pollfd p{report_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(report_fd_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  take(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

bool ChildProcess::wait_for_start() {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!started_ && std::chrono::steady_clock::now() < deadline) {
    if (!read_some(std::chrono::milliseconds(10))) break;
  }
  return started_;
}

std::chrono::nanoseconds ChildProcess::case_time() const {
  // Once the child is gone its figure reads as zero: nothing is left out then.
  const auto queued =
      std::max(main_thread_queued_time(pid_) - queued_at_start_, std::chrono::nanoseconds(0));
  return std::chrono::steady_clock::now() - start_ - queued;
}

bool ChildProcess::wait_for_report(std::string_view text, std::chrono::milliseconds limit) {
  if (!wait_for_start()) return false;
  while (report_.find(text) == std::string::npos) {
    if (case_time() > limit) return false;
    if (!read_some(std::chrono::milliseconds(10))) return report_.find(text) != std::string::npos;
  }
  return true;
}

std::string ChildProcess::report() const {
  return report_;
}

void ChildProcess::let_go() {
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
}

ChildRun ChildProcess::finish(ChildLimits limits) {
  ChildRun run;
  if (pid_ <= 0) {
    run.failure = describe() + " could not be started: the test program did not start again";
    return run;
  }
  const std::string pid = std::to_string(pid_);
  // The peak against the size at the start, both as the child measured them.
  const auto growth = [&](std::optional<std::uint64_t> peak) -> std::uint64_t {
    if (!peak || !base_memory_ || *peak < *base_memory_) return 0;
    return *peak - *base_memory_;
  };
  const auto over_memory = [&] {
    return "grew in memory by " + megabytes(run.memory_growth) + ", past the limit of " +
           megabytes(limits.memory);
  };
  std::string reason;
  if (!wait_for_start()) {
    reason = "never reached its case within " +
             std::to_string(std::chrono::seconds(kStartLimit).count()) + " s";
  } else if (limits.memory != 0 && !base_memory_) {
    reason = "cannot have its peak memory measured (/proc/self/clear_refs refused)";
  } else {
    bool open = true;
    int status = 0;
    std::optional<std::chrono::steady_clock::time_point> finished_at;
    while (true) {
      const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_) {
        status_ = status;
        break;
      }
      // The high-water mark, not the present size: a peak since the last look still shows.
      run.memory_growth = std::max(run.memory_growth, growth(status_bytes(pid, "VmHWM")));
      if (limits.memory != 0 && run.memory_growth > limits.memory) {
        reason = "was killed: it " + over_memory();
        break;
      }
      if (reading_ == Reading::Done) {
        // The case has finished; the program's own end follows.
        if (!finished_at) finished_at = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *finished_at > kEndLimit) {
          reason = "was killed: it did not exit within " +
                   std::to_string(std::chrono::seconds(kEndLimit).count()) +
                   " s of finishing its case";
          break;
        }
      } else if (case_time() > limits.time) {
        reason = "was killed: it did not end within " + std::to_string(limits.time.count()) +
                 " ms (its waits for a processor not counted)";
        break;
      }
      if (open) {
        open = read_some(std::chrono::milliseconds(10));
      } else {
        ::usleep(10000);
      }
    }
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
  }
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  // The child has ended: what it wrote is all in the pipe.
  while (report_fd_ >= 0) {
    pollfd p{report_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !read_some(std::chrono::milliseconds(0))) break;
  }
  run.memory_growth = std::max(run.memory_growth, growth(peak_memory_));
  const bool finished = reading_ == Reading::Done;
  if (reason.empty()) {
    if (WIFSIGNALED(*status_)) {
      const int signal = WTERMSIG(*status_);
      reason = "ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
    } else if (WEXITSTATUS(*status_) != 0) {
      reason = "exited with status " + std::to_string(WEXITSTATUS(*status_));
    } else if (!finished) {
      reason = "ended without finishing its case";
    } else if (limits.memory != 0 && run.memory_growth > limits.memory) {
      reason = over_memory();
    } else if (!checks_.empty()) {
      reason = "failed " + std::to_string(checks_.size()) +
               (checks_.size() == 1 ? " check" : " checks") + " (each reported where it was made)";
    }
  }
  if (!reason.empty()) run.failure = describe() + " " + reason;
  // Each check the child made fails the running test, whatever the caller looks at.
  for (const std::string& check : checks_) {
    const std::size_t file_end = check.find(kField);
    const std::size_t line_end = check.find(kField, file_end + 1);
    const std::string file = check.substr(0, file_end);
    const int line = std::atoi(check.substr(file_end + 1, line_end - file_end - 1).c_str());
    ADD_FAILURE_AT(file.c_str(), line) << "in " << describe() << ":\n" << check.substr(line_end + 1);
  }
  run.ended = run.failure.empty();
  if (started_) run.report = report_;
  return run;
}

ChildRun run_child_case(std::string_view name, std::string_view argument, ChildLimits limits) {
  ChildProcess child(name, argument);
  return child.finish(limits);
}

}  // namespace reelhaul::testing
