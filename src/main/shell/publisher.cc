#include "shell/publisher.h"

#include <algorithm>
#include <optional>

namespace reelhaul {
namespace {

using std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Throttle {
 public:
  Throttle(NotifySource& source, const Clock& clock, PublisherHooks& hooks,
           PublisherIntervals intervals)
      : source_(source), clock_(clock), hooks_(hooks), intervals_(intervals) {}

  void run() {
    for (;;) {
      if (source_.wait(std::nullopt) == NotifyWait::Closed) return;
      if (!after_message()) return;
    }
  }

 private:
  // A message has arrived: drain, tick, then publish now or once the interval has ended.
  // False when the channel closed.
  bool after_message() {
    for (;;) {
      drain_and_tick();
      for (;;) {
        const TimePoint now = clock_.now();
        const nanoseconds wait = remaining(now);
        if (wait == nanoseconds::zero()) {
          publish(now);
          return true;
        }
        switch (source_.wait(wait)) {
          case NotifyWait::Message:
            break;  // drain and tick again, then recompute
          case NotifyWait::Timeout:
            continue;  // recompute without a tick
          case NotifyWait::Closed:
            if (ticked_) hooks_.publish();
            return false;
        }
        break;
      }
    }
  }

  void drain_and_tick() {
    while (source_.try_take() == NotifyWait::Message) {
    }
    owed_ = std::max(owed_, hooks_.tick());
    ticked_ = true;
  }

  nanoseconds remaining(TimePoint now) const {
    if (!last_) return nanoseconds::zero();
    // A clock reading before the last publication counts as no time elapsed.
    const nanoseconds elapsed = now > *last_ ? now - *last_ : nanoseconds::zero();
    const nanoseconds interval =
        owed_ == PollChanges::Other ? intervals_.any : std::max(intervals_.any, intervals_.figures);
    return elapsed >= interval ? nanoseconds::zero() : interval - elapsed;
  }

  void publish(TimePoint now) {
    last_ = now;
    ticked_ = false;
    owed_ = PollChanges::None;
    hooks_.publish();
  }

  NotifySource& source_;
  const Clock& clock_;
  PublisherHooks& hooks_;
  const PublisherIntervals intervals_;
  std::optional<TimePoint> last_;
  bool ticked_ = false;
  // The most that the ticks since the last publication applied.
  PollChanges owed_ = PollChanges::None;
};

}  // namespace

void run_publisher(NotifySource& source, const Clock& clock, PublisherHooks& hooks,
                   PublisherIntervals intervals) {
  Throttle(source, clock, hooks, intervals).run();
}

}  // namespace reelhaul
