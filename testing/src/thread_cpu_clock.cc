#include "thread_cpu_clock.h"

#include <sys/mman.h>
#include <time.h>

#include <cstring>
#include <fstream>
#include <string>

namespace reelhaul::testing {

std::chrono::nanoseconds thread_cpu_time() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool copy_into_fresh_memory(std::string_view text) {
  if (text.empty()) return true;
  void* to =
      ::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (to == MAP_FAILED) return false;
  std::memcpy(to, text.data(), text.size());
  // Read, as far as the compiler knows, so that the copy is kept.
  asm volatile("" : : "r"(to) : "memory");
  ::munmap(to, text.size());
  return true;
}

namespace {

// The run-queue wait of a /proc schedstat file: "<on a processor> <waiting on a run queue>
// <time slices>", in nanoseconds.
std::chrono::nanoseconds queued_time_in(const std::string& schedstat) {
  std::ifstream stat(schedstat);
  long long running = 0;
  long long waiting = 0;
  if (!(stat >> running >> waiting)) return {};
  return std::chrono::nanoseconds(waiting);
}

}  // namespace

std::chrono::nanoseconds thread_queued_time() {
  return queued_time_in("/proc/thread-self/schedstat");
}

std::chrono::nanoseconds main_thread_queued_time(pid_t pid) {
  return queued_time_in("/proc/" + std::to_string(pid) + "/schedstat");
}

}  // namespace reelhaul::testing
