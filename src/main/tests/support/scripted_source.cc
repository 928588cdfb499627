/*
 * Replays scripted steps against a FakeClock, with each step's time an offset from the clock's
 * reading at construction. `wait` moves the clock to the next step or by at most the limit, and
 * `try_take` never moves it. Taking a step runs its action, then reports a message. With no steps
 * left, both calls report Closed.
 */
#include "support/scripted_source.h"

namespace reelhaul::testing {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

ScriptedSource::ScriptedSource(FakeClock& clock, std::vector<Step> steps)
    : clock_(clock), start_(clock.now()), steps_(steps.begin(), steps.end()) {}

ScriptedSource::ScriptedSource(FakeClock& clock, const std::vector<milliseconds>& arrivals)
    : clock_(clock), start_(clock.now()) {
  for (milliseconds at : arrivals) steps_.push_back({at, {}});
}

NotifyWait ScriptedSource::wait(std::optional<nanoseconds> at_most) {
  if (steps_.empty()) return NotifyWait::Closed;
  const auto now = clock_.now();
  const auto next = start_ + steps_.front().at;
  // Example: start 0, now 100 ms, next step at 250 ms. With at_most 100 ms, 250 > 200, so the
  // clock moves 100 ms and the call reports Timeout. With at_most 200 ms, the clock moves 150 ms
  // and the step is taken. A step already due leaves the clock unmoved.
  if (next > now) {
    if (at_most && next > now + *at_most) {
      clock_.advance(*at_most);
      return NotifyWait::Timeout;
    }
    clock_.advance(next - now);
  }
  return take();
}

NotifyWait ScriptedSource::try_take() {
  if (steps_.empty()) return NotifyWait::Closed;
  return start_ + steps_.front().at <= clock_.now() ? take() : NotifyWait::Timeout;
}

milliseconds ScriptedSource::since_start(std::chrono::steady_clock::time_point t) const {
  return std::chrono::duration_cast<milliseconds>(t - start_);
}

NotifyWait ScriptedSource::take() {
  Step step = std::move(steps_.front());
  steps_.pop_front();
  // The action runs before Message is returned, so its effects are in place when the caller sees
  // the message.
  if (step.act) step.act();
  return NotifyWait::Message;
}

}  // namespace reelhaul::testing
