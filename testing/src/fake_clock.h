// A clock for tests: time passes only when the code under test sleeps (or the test advances
// it), and every sleep is recorded, so waits of minutes run in microseconds and their lengths
// can be checked exactly.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "lib/clock.h"

namespace reelhaul::testing {

class FakeClock final : public Clock {
 public:
  FakeClock();

  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  // Records the sleep, moves time on by `d`, then calls the sleep hook (outside the lock).
  void sleep_for(std::chrono::nanoseconds d) override;

  // Moves time on without a recorded sleep.
  void advance(std::chrono::nanoseconds d);
  // Called after every sleep with the total time slept so far; lets a test act at a given
  // moment of a wait (raise a pause flag, change a fake service's script...).
  void on_sleep(std::function<void(std::chrono::nanoseconds slept_total)> hook);

  std::vector<std::chrono::nanoseconds> sleeps() const;
  std::chrono::nanoseconds slept() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point steady_;
  std::chrono::system_clock::time_point wall_;
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::chrono::nanoseconds slept_{0};
  std::function<void(std::chrono::nanoseconds)> hook_;
};

}  // namespace reelhaul::testing
