// The publisher's throttle: the one loop that turns wake-up messages into ticks and, at most
// once per interval, into publications.
//
// `run_publisher` runs on the publisher thread, the only receiver of the NotifyChannel. Each
// wake-up drains the queued messages and ticks at once; a publication starts at once when the
// last one started at least `interval` ago, else when that interval ends, showing the state
// after the last tick. It returns when every sender is gone (after a publication still owed).
// The clock is injectable so that the throttle is tested on a fake clock.
//
// A long upload would otherwise repaint the window about ten times a second for hours, and
// each frame costs the window's processes milliseconds whatever it shows: when every tick since
// the last publication brought only a transfer's new figures (or nothing), the publication
// waits until `figures_interval` after the last one. Whatever else a tick applied (a command,
// a change of state, a job's result) keeps the shorter interval, and the publication then
// carries the newest figures too.
#pragma once

#include <chrono>

#include "lib/clock.h"
#include "shell/notify_channel.h"
#include "workspace/poll.h"

namespace reelhaul {

inline constexpr std::chrono::nanoseconds kPublishInterval = std::chrono::milliseconds(100);
// At most every four seconds for a transfer's steady figures: every publication costs the
// window's processes a frame of their own (script, layout, paint and hand-over, tens of
// milliseconds of processor time in all), whatever it changes, for the hours an upload lasts,
// and a rate, a size and a remaining time that move steadily say little new from one second
// to the next. Against every two seconds this took about a quarter off what the window costs
// while it sends (measured on a quiet machine). The bars' stripes step in the same frames
// (ui/src/components/stripes.ts).
inline constexpr std::chrono::nanoseconds kFiguresInterval = std::chrono::milliseconds(4000);

// What the throttle drives. Both are called on the publisher thread only; each takes the host
// lock itself for as long as it needs and never emits or touches the window under it.
class PublisherHooks {
 public:
  virtual ~PublisherHooks() = default;
  // What the tick applied: only figures (or nothing) let the publication wait longer.
  virtual PollChanges tick() = 0;
  virtual void publish() = 0;
};

struct PublisherIntervals {
  std::chrono::nanoseconds any = kPublishInterval;
  std::chrono::nanoseconds figures = kFiguresInterval;
};

void run_publisher(NotifySource& source, const Clock& clock, PublisherHooks& hooks,
                   PublisherIntervals intervals = {});

}  // namespace reelhaul
