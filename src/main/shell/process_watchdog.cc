#include "shell/process_watchdog.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
// Declared without C linkage by this C library's header.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace reelhaul {
namespace {

// The watchdog is forked from a program whose libraries may already have started a thread of
// their own, so what it does after the fork allocates nothing: the scan below reads /proc
// with plain system calls into buffers of its own.

// Reads `name` under the folder `dir` in chunks, handing each to `take` (which answers false to
// stop early); false when it cannot be opened.
template <typename Take>
bool read_chunks(int dir, const char* name, Take take) {
  const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !take(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  close(fd);
  return true;
}

// Whether the process folder `process` (open under /proc) names a process whose name begins
// with `name_prefix` and whose environment holds the entry `mark`.
bool is_marked(int process, std::string_view mark, std::string_view name_prefix) {
  char name[64];
  std::size_t name_length = 0;
  if (!read_chunks(process, "comm", [&](std::string_view chunk) {
        const std::size_t n = std::min(chunk.size(), sizeof name - name_length);
        chunk.copy(name + name_length, n);
        name_length += n;
        return name_length < sizeof name;
      }))
    return false;
  if (std::string_view(name, name_length).substr(0, name_prefix.size()) != name_prefix)
    return false;
  // The environment's entries end with a NUL each; one of them must be `mark` exactly.
  bool found = false;
  std::size_t matched = 0;  // of `mark`, in the entry being read
  bool matching = true;
  read_chunks(process, "environ", [&](std::string_view chunk) {
    for (char c : chunk) {
      if (c == '\0') {
        if (matching && matched == mark.size()) found = true;
        matched = 0;
        matching = true;
      } else if (matching && matched < mark.size() && mark[matched] == c) {
        ++matched;
      } else {
        matching = false;
      }
    }
    return !found;
  });
  return found;
}

// Calls `take(pid, process folder)` for every marked process but this one.
template <typename Take>
void for_each_marked(const char* proc, std::string_view mark, std::string_view name_prefix,
                     Take take) {
  const int dir = open(proc, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char entries[8192];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      bool digits = entry->d_name[0] != '\0';
      for (const char* c = entry->d_name; *c != '\0' && digits; ++c) {
        digits = *c >= '0' && *c <= '9' && pid < 100'000'000;
        pid = pid * 10 + (*c - '0');
      }
      if (!digits || pid == getpid()) continue;
      const int process = openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (process < 0) continue;
      if (is_marked(process, mark, name_prefix)) take(pid, process);
      close(process);
    }
  }
  close(dir);
}

// Whether the process behind `pidfd` has ended.
bool ended(int pidfd) {
  pollfd p{.fd = pidfd, .events = POLLIN, .revents = 0};
  return poll(&p, 1, 0) != 0;
}

void wake(int) {}

// The watchdog's life: wait for the program's end, kill its helpers, exit. Never returns.
[[noreturn]] void watch(int from_program, pid_t program, const std::string& mark) {
  (void)prctl(PR_SET_NAME, "reelhaul-watch", 0, 0, 0);
  // It ends with the program and only then: the signals that end a program from a terminal or
  // a session reach the program, which ends, and that ends the watchdog.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    std::signal(signal, SIG_IGN);
  // A second word of the program's end, should a process forked by the program and not yet
  // replaced still hold the pipe's write end: the read below is interrupted.
  struct sigaction interrupt {};
  interrupt.sa_handler = wake;
  sigaction(SIGUSR2, &interrupt, nullptr);
  (void)prctl(PR_SET_PDEATHSIG, SIGUSR2, 0, 0, 0);
  // It keeps nothing of the program's open: only the pipe, and the error stream.
  if (from_program != 3) {
    dup2(from_program, 3);
    close(from_program);
  }
  if (const int null = open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  close_range(4, ~0u, 0);
  char buffer[64];
  while (getppid() == program) {
    const ssize_t n = read(3, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  (void)kill_marked_processes(mark, kHelperNamePrefix);
  _exit(0);
}

}  // namespace

std::vector<pid_t> marked_processes(std::string_view mark, std::string_view name_prefix,
                                    const std::filesystem::path& proc) {
  std::vector<pid_t> found;
  for_each_marked(proc.c_str(), mark, name_prefix, [&found](pid_t pid, int) { found.push_back(pid); });
  return found;
}

std::size_t kill_marked_processes(std::string_view mark, std::string_view name_prefix) {
  std::size_t killed = 0;
  for_each_marked("/proc", mark, name_prefix, [&](pid_t pid, int) {
    // The handle holds this very process: checked again through it, and signalled through it.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) return;
    char folder[16];
    const int length = std::snprintf(folder, sizeof folder, "/proc/%d", static_cast<int>(pid));
    const int process = length > 0 ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (process >= 0 && is_marked(process, mark, name_prefix) && !ended(pidfd) &&
        pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) == 0)
      ++killed;
    if (process >= 0) close(process);
    close(pidfd);
  });
  return killed;
}

bool start_process_watchdog() {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) return false;
  const pid_t program = getpid();
  char value[64];
  std::snprintf(value, sizeof value, "%d.%016llx", static_cast<int>(program),
                static_cast<unsigned long long>(random));
  if (setenv(std::string(kProgramMarkVariable).c_str(), value, 1) != 0) return false;
  const std::string mark = std::string(kProgramMarkVariable) + "=" + value;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[1]);
    watch(ends[0], program, mark);
  }
  close(ends[0]);
  if (child < 0) {
    close(ends[1]);
    return false;
  }
  // ends[1] stays open, unread and unwritten, until the program ends.
  return true;
}

}  // namespace reelhaul
