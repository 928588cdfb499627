// The clock and the sleeper that the engine waits with. Production code uses `real_clock()`;
// tests hand in a clock of their own (see testing's FakeClock) so that waits of seconds pass
// in microseconds and the time that "passed" can be checked exactly.
#pragma once

#include <chrono>
#include <memory>

namespace reelhaul {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time, for measuring waits and intervals.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Calendar time, for timestamps and expiry.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Blocks the calling thread for `d` (nothing for zero or negative durations).
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

// The process's real clock (steady_clock, system_clock, std::this_thread::sleep_for).
// Shared and thread-safe.
std::shared_ptr<Clock> real_clock();

}  // namespace reelhaul
