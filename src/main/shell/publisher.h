// The publisher's throttle: the one loop that turns wake-up messages into ticks and, at most
// once per interval, into publications.
//
// `run_publisher` runs on the publisher thread, the only receiver of the NotifyChannel. Each
// wake-up drains the queued messages and ticks at once; a publication starts at once when the
// last one started at least `interval` ago, else when that interval ends, showing the state
// after the last tick. It returns when every sender is gone (after a publication still owed).
// The clock is injectable so that the throttle is tested on a fake clock.
#pragma once

#include <chrono>

#include "lib/clock.h"
#include "shell/notify_channel.h"

namespace reelhaul {

inline constexpr std::chrono::nanoseconds kPublishInterval = std::chrono::milliseconds(100);

// What the throttle drives. Both are called on the publisher thread only; each takes the host
// lock itself for as long as it needs and never emits or touches the window under it.
class PublisherHooks {
 public:
  virtual ~PublisherHooks() = default;
  virtual void tick() = 0;
  virtual void publish() = 0;
};

void run_publisher(NotifySource& source, const Clock& clock, PublisherHooks& hooks,
                   std::chrono::nanoseconds interval = kPublishInterval);

}  // namespace reelhaul
