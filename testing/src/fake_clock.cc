/*
 * Implements the test Clock whose steady and wall times move only through sleep_for() and
 * advance(), each shifting both by the same amount under one mutex. sleep_for() also logs every
 * requested length, totals the positive ones, and passes that total to the hook set by on_sleep().
 */
#include "fake_clock.h"

namespace reelhaul::testing {

// Both clocks start at fixed points past their epochs, so every run sees the same times.
FakeClock::FakeClock()
    : steady_(std::chrono::steady_clock::time_point() + std::chrono::hours(1)),
      wall_(std::chrono::system_clock::time_point() + std::chrono::seconds(1'800'000'000)) {}

std::chrono::steady_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

std::chrono::system_clock::time_point FakeClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void FakeClock::sleep_for(std::chrono::nanoseconds d) {
  std::function<void(std::chrono::nanoseconds)> hook;
  std::chrono::nanoseconds total;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    // A zero or negative sleep is logged but moves neither clock nor the total; the hook still
    // runs.
    if (d > std::chrono::nanoseconds::zero()) {
      steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
      wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
      slept_ += d;
    }
    total = slept_;
    // The hook is copied and called after the lock is released, so it may call now(), advance() or
    // sleeps() without locking the non-recursive mutex twice.
    hook = hook_;
  }
  if (hook) hook(total);
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void FakeClock::on_sleep(std::function<void(std::chrono::nanoseconds)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<std::chrono::nanoseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::chrono::nanoseconds FakeClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

}  // namespace reelhaul::testing
