// A notify source for the publisher's tests: messages arrive at scripted moments of a fake
// clock, each after its action (what a worker or the page did at that moment) has run; every
// sender is gone after the last one. Waiting moves the fake clock on to the next arrival or to
// the end of the wait, so a test of the throttle runs in no time and always the same way.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "fake_clock.h"
#include "shell/notify_channel.h"

namespace reelhaul::testing {

class ScriptedSource final : public NotifySource {
 public:
  struct Step {
    std::chrono::milliseconds at;
    std::function<void()> act;  // may be empty
  };
  ScriptedSource(FakeClock& clock, std::vector<Step> steps);
  // Messages only, at these moments.
  ScriptedSource(FakeClock& clock, const std::vector<std::chrono::milliseconds>& arrivals);

  NotifyWait wait(std::optional<std::chrono::nanoseconds> at_most) override;
  NotifyWait try_take() override;

  std::chrono::milliseconds since_start(std::chrono::steady_clock::time_point t) const;
  std::chrono::milliseconds elapsed() const { return since_start(clock_.now()); }

 private:
  NotifyWait take();
  FakeClock& clock_;
  std::chrono::steady_clock::time_point start_;
  std::deque<Step> steps_;
};

}  // namespace reelhaul::testing
