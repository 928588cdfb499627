/*
 * Supplies the process-wide real Clock over the standard steady and system clocks.
 */
#include "lib/clock.h"

#include <thread>

namespace reelhaul {

namespace {

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  void sleep_for(std::chrono::nanoseconds d) override {
    // Non-positive durations return at once without sleeping.
    if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

std::shared_ptr<Clock> real_clock() {
  // A function-local static: one instance, created on first use, shared by every caller.
  static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace reelhaul
