/*
 * Supplies the whole-process CPU clock that wait_for_work measures its limit against, and the
 * failure message that both waits hand to their assertion when the condition never held.
 */
#include "wait_for.h"

#include <time.h>

#include <cstdio>

namespace reelhaul::testing {

std::chrono::nanoseconds process_cpu_time() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

namespace wait_detail {

std::string failure(const std::source_location& where, std::chrono::steady_clock::duration wall,
                    std::chrono::nanoseconds cpu, const std::string& limit) {
  const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
  char text[160];
  std::snprintf(text, sizeof text, "waited %.1f s (this process's CPU time: %.1f s)", seconds(wall),
                seconds(cpu));
  // For a wait at t.cc:12 with the limit "100 ms" this gives "the condition waited for at t.cc:12
  // did not hold within 100 ms; waited 0.1 s (this process's CPU time: 0.0 s)".
  return std::string("the condition waited for at ") + where.file_name() + ":" +
         std::to_string(where.line()) + " did not hold within " + limit + "; " + text;
}

}  // namespace wait_detail
}  // namespace reelhaul::testing
