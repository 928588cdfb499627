#include "child_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

extern char** environ;

namespace reelhaul::testing {
namespace {

constexpr const char* kCaseVar = "REELHAUL_CHILD_CASE";
constexpr const char* kArgumentVar = "REELHAUL_CHILD_ARGUMENT";
// The child's end of the report pipe.
constexpr int kReportFd = 3;
// The first byte the child writes: it has reached its case; and the last: it has finished it.
constexpr char kStarted = '\x02';
constexpr char kFinished = '\x03';
// How long the program may take to start and reach its case, on a machine as busy as it gets.
constexpr std::chrono::minutes kStartLimit{1};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The resident memory of a process in bytes (0 when it cannot be read).
std::uint64_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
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
    write_all(kReportFd, std::string_view(&kStarted, 1));
    const std::string report = work->second(argument != nullptr ? argument : "");
    write_all(kReportFd, report);
    write_all(kReportFd, std::string_view(&kFinished, 1));
    ::_exit(0);
  }
};

[[maybe_unused]] ::testing::Environment* const runner =
    ::testing::AddGlobalTestEnvironment(new ChildCaseRunner);

}  // namespace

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

ChildProcess::ChildProcess(std::string_view name, std::string_view argument) {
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

bool ChildProcess::read_some(std::chrono::milliseconds wait) {
  if (report_fd_ < 0) return false;
  pollfd p{report_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(report_fd_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  received_.append(buffer, static_cast<std::size_t>(n));
  if (!started_ && !received_.empty() && received_.front() == kStarted) {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
    base_memory_ = resident_bytes(pid_);
  }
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

bool ChildProcess::wait_for_report(std::string_view text, std::chrono::milliseconds limit) {
  if (!wait_for_start()) return false;
  while (received_.find(text, 1) == std::string::npos) {
    if (std::chrono::steady_clock::now() - start_ > limit) return false;
    if (!read_some(std::chrono::milliseconds(10)))
      return received_.find(text, 1) != std::string::npos;
  }
  return true;
}

std::string ChildProcess::report() const {
  return started_ ? received_.substr(1) : std::string();
}

void ChildProcess::let_go() {
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
}

ChildRun ChildProcess::finish(ChildLimits limits) {
  ChildRun run;
  if (pid_ <= 0) {
    run.failure = "the test program could not be started again";
    return run;
  }
  if (!wait_for_start()) {
    run.failure = "the child never reached its case";
  } else {
    bool open = true;
    int status = 0;
    while (true) {
      const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_) {
        status_ = status;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      const std::uint64_t memory = resident_bytes(pid_);
      if (memory > base_memory_) {
        run.memory_growth = std::max(run.memory_growth, memory - base_memory_);
      }
      if (limits.memory != 0 && run.memory_growth > limits.memory) {
        run.failure = "killed: its memory grew past the limit";
        break;
      }
      if (now - start_ > limits.time) {
        run.failure = "killed: it did not end within the time limit";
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
  const bool finished = started_ && received_.size() >= 2 && received_.back() == kFinished;
  if (run.failure.empty()) {
    if (WIFSIGNALED(*status_)) {
      run.failure = "ended by signal " + std::to_string(WTERMSIG(*status_));
    } else if (WEXITSTATUS(*status_) != 0) {
      run.failure = "exited with status " + std::to_string(WEXITSTATUS(*status_));
    } else if (!finished) {
      run.failure = "ended without finishing its case";
    }
  }
  run.ended = run.failure.empty();
  if (started_) run.report = received_.substr(1, received_.size() - (finished ? 2 : 1));
  return run;
}

ChildRun run_child_case(std::string_view name, std::string_view argument, ChildLimits limits) {
  ChildProcess child(name, argument);
  return child.finish(limits);
}

}  // namespace reelhaul::testing
