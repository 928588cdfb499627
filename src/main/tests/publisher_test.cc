/*
 * Exercises run_publisher's throttle on a fake clock. A ScriptedSource wakes the loop at scripted
 * moments, and RecordingHooks records when each tick and publish happened, measured from the
 * start. Each wake-up is ticked at once, and wake-ups queued for the same moment are drained by
 * one tick. Publications are spaced by an interval, which is longer when a tick applied only
 * figures or nothing. A publication still owed when the channel closes goes out then. The last two
 * tests drive a real NotifyChannel on the real clock to show how the publisher thread ends.
 */
#include "shell/publisher.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "fake_clock.h"
#include "support/fake_toolkit.h"
#include "support/scripted_source.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing::FakeClock;
using testing::ScriptedSource;

// Stands in for the publisher's hooks and does no work of its own, so that the recorded moments
// show only the throttle's decisions.
class RecordingHooks final : public PublisherHooks {
 public:
  RecordingHooks(const FakeClock& clock, const ScriptedSource& source)
      : clock_(clock), source_(source) {}
  // Moments missing from changes report Other, so in the first test every tick counts as a change
  // of state and is throttled by the default interval, which the cases show to be 100 ms.
  PollChanges tick() override {
    const milliseconds now = source_.since_start(clock_.now());
    ticks.push_back(now);
    const auto it = changes.find(now);
    return it == changes.end() ? PollChanges::Other : it->second;
  }
  void publish() override { publications.push_back(source_.since_start(clock_.now())); }
  std::vector<milliseconds> ticks;
  std::vector<milliseconds> publications;
  // What the tick at each moment applied; anything else by default.
  std::map<milliseconds, PollChanges> changes;

 private:
  const FakeClock& clock_;
  const ScriptedSource& source_;
};

// arrivals are the moments at which the source wakes the publisher; ticks and publications are the
// moments expected for each.
struct ThrottleCase {
  const char* name;
  std::vector<milliseconds> arrivals;
  std::vector<milliseconds> ticks;
  std::vector<milliseconds> publications;
};

TEST(PublisherThrottle, TicksAtOnceAndPublishesAtMostOncePerInterval) {
  // Traced for the second case: 0 ms publishes at once. The ticks from 2 to 20 ms fall within 100
  // ms of it, so one publication is owed until 100 ms. 500 ms is long after that, so it publishes
  // at once. In the steady stream, the tick at 210 ms leaves a publication owed until 300 ms. In
  // the last case, the channel closes after 40 ms and the owed publication goes out then, not at
  // 100 ms.
  const ThrottleCase cases[] = {
      {.name = "the first message publishes at once",
       .arrivals = {0ms},
       .ticks = {0ms},
       .publications = {0ms}},
      {.name = "ten messages within 20 ms after a publication: one publication 100 ms after it",
       .arrivals = {0ms, 2ms, 4ms, 6ms, 8ms, 10ms, 12ms, 14ms, 16ms, 18ms, 20ms, 500ms},
       .ticks = {0ms, 2ms, 4ms, 6ms, 8ms, 10ms, 12ms, 14ms, 16ms, 18ms, 20ms, 500ms},
       .publications = {0ms, 100ms, 500ms}},
      {.name = "a message 5 s after the last publication: tick and publication at once",
       .arrivals = {0ms, 5000ms},
       .ticks = {0ms, 5000ms},
       .publications = {0ms, 5000ms}},
      {.name = "messages queued together are drained by one tick",
       .arrivals = {0ms, 0ms, 0ms, 150ms, 150ms},
       .ticks = {0ms, 150ms},
       .publications = {0ms, 150ms}},
      {.name = "a steady stream every 30 ms publishes every 100 ms, after the last tick",
       .arrivals = {0ms, 30ms, 60ms, 90ms, 120ms, 150ms, 180ms, 210ms, 1000ms},
       .ticks = {0ms, 30ms, 60ms, 90ms, 120ms, 150ms, 180ms, 210ms, 1000ms},
       .publications = {0ms, 100ms, 200ms, 300ms, 1000ms}},
      {.name = "the channel closing while a publication is owed still publishes",
       .arrivals = {0ms, 40ms},
       .ticks = {0ms, 40ms},
       .publications = {0ms, 40ms}},
  };
  for (const ThrottleCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    ScriptedSource source(clock, c.arrivals);
    RecordingHooks hooks(clock, source);
    run_publisher(source, clock, hooks);
    EXPECT_EQ(hooks.ticks, c.ticks);
    EXPECT_EQ(hooks.publications, c.publications);
  }
}

// A transfer's figures wait for their own interval (a second here); anything else keeps the
// 100 ms.
TEST(PublisherThrottle, FiguresWaitTheirIntervalAndAnythingElseTheUsualInterval) {
  // Short names keep the arrival tables below readable.
  constexpr PollChanges F = PollChanges::Figures, O = PollChanges::Other, N = PollChanges::None;
  struct Case {
    const char* name;
    std::vector<std::pair<milliseconds, PollChanges>> arrivals;
    std::vector<milliseconds> publications;
  };
  // every yields arrivals from from to until inclusive, one each step and all of one kind; then
  // concatenates two such lists.
  auto every = [](milliseconds from, milliseconds step, milliseconds until, PollChanges changes) {
    std::vector<std::pair<milliseconds, PollChanges>> out;
    for (milliseconds at = from; at <= until; at += step) out.emplace_back(at, changes);
    return out;
  };
  auto then = [](std::vector<std::pair<milliseconds, PollChanges>> a,
                 std::vector<std::pair<milliseconds, PollChanges>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Traced: with figures every 70 ms, 1000 ms is the first second after 0 ms. The figures at 1050
  // and 1120 ms are then owed until 2000 ms. In the third case, O at 250 ms is 250 ms after the
  // publication at 0 ms, so it shows at once, and the figures after it wait a full second, until
  // 1250 ms. A wake-up that applied nothing (N) at 30 ms still brings a publication at 1000 ms.
  const Case cases[] = {
      {.name = "figures every 100 ms: a publication every second",
       .arrivals = then({{0ms, O}}, every(100ms, 100ms, 2000ms, F)),
       .publications = {0ms, 1000ms, 2000ms}},
      {.name = "figures every 70 ms: the publication owed waits for the end of the second",
       .arrivals = then(then({{0ms, O}}, every(70ms, 70ms, 1120ms, F)), {{3000ms, F}}),
       .publications = {0ms, 1000ms, 2000ms, 3000ms}},
      {.name = "a change of state among figures shows at once, and the figures wait again",
       .arrivals = then(then(every(0ms, 100ms, 200ms, F), {{250ms, O}}),
                        then(every(300ms, 100ms, 800ms, F), {{3000ms, F}})),
       .publications = {0ms, 250ms, 1250ms, 3000ms}},
      {.name = "a command 50 ms after a publication of figures waits only its 100 ms",
       .arrivals = {{0ms, O}, {1000ms, F}, {1050ms, O}, {3000ms, F}},
       .publications = {0ms, 1000ms, 1100ms, 3000ms}},
      {.name = "a state change right after figures were held shows at once",
       .arrivals = {{0ms, O}, {150ms, F}, {160ms, O}, {2000ms, F}},
       .publications = {0ms, 160ms, 2000ms}},
      {.name = "a wake-up that applied nothing waits like figures",
       .arrivals = {{0ms, O}, {30ms, N}, {2000ms, O}},
       .publications = {0ms, 1000ms, 2000ms}},
      {.name = "figures long after the last publication show at once",
       .arrivals = {{0ms, O}, {3000ms, F}, {3100ms, F}, {6000ms, O}},
       .publications = {0ms, 3000ms, 4000ms, 6000ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::vector<milliseconds> arrivals;
    // Only the moments go to the source, and the kinds are keyed by moment in hooks.changes, so
    // two arrivals at the same moment would share one kind.
    for (const auto& [at, changes] : c.arrivals) arrivals.push_back(at);
    ScriptedSource source(clock, arrivals);
    RecordingHooks hooks(clock, source);
    for (const auto& [at, changes] : c.arrivals) hooks.changes[at] = changes;
    // 100 ms for any change and a second for figures, matching the traces above.
    run_publisher(source, clock, hooks, {.any = 100ms, .figures = 1000ms});
    // Every arrival in these tables is at a distinct moment, so each one gets its own tick.
    EXPECT_EQ(hooks.ticks, arrivals);
    EXPECT_EQ(hooks.publications, c.publications);
  }
}

TEST(PublisherThrottle, EndsWithoutPublishingWhenTheChannelClosesWithNothingOwed) {
  FakeClock clock;
  // An empty script closes the channel with nothing ever sent, so there is neither a tick nor a
  // publication.
  ScriptedSource source(clock, std::vector<milliseconds>{});
  RecordingHooks hooks(clock, source);
  run_publisher(source, clock, hooks);
  EXPECT_TRUE(hooks.ticks.empty());
  EXPECT_TRUE(hooks.publications.empty());
}

// The real channel: the publisher thread ends once every sender is gone.
TEST(PublisherThrottle, RealChannelWakesThePublisherAndEndsWithTheLastSender) {
  NotifyChannel channel = NotifyChannel::create();
  struct Counting final : PublisherHooks {
    std::atomic<int> ticks{0};
    std::atomic<int> publications{0};
    PollChanges tick() override {
      ++ticks;
      return PollChanges::Other;
    }
    void publish() override { ++publications; }
  } hooks;
  // The sender is moved out of the channel into an optional, so reset() drops the only sender and
  // lets join() return.
  std::optional<NotifySender> sender(std::move(channel.sender));
  // 1 ms intervals on the real clock let the first publication follow the send almost at once.
  std::thread publisher([&] { run_publisher(channel.receiver, *real_clock(), hooks, {1ms, 1ms}); });
  ASSERT_TRUE(sender->send());
  EXPECT_TRUE(testing::wait_for([&] { return hooks.publications.load() >= 1; }));
  sender.reset();
  publisher.join();
  EXPECT_GE(hooks.ticks.load(), 1);
}

// At the program's exit senders live on in workers that are not waited for: closing the
// channel ends the publisher thread all the same, and nothing is queued any more.
TEST(PublisherThrottle, ClosedChannelEndsThePublisherWhileSendersRemain) {
  NotifyChannel channel = NotifyChannel::create();
  struct Counting final : PublisherHooks {
    std::atomic<int> publications{0};
    PollChanges tick() override { return PollChanges::Other; }
    void publish() override { ++publications; }
  } hooks;
  // A copy of the sender stands for a worker still holding one after the close.
  std::optional<NotifySender> worker(channel.sender);  // stays alive past the close
  std::atomic<bool> ended{false};
  std::thread publisher([&] {
    run_publisher(channel.receiver, *real_clock(), hooks, {1ms, 1ms});
    ended = true;
  });
  ASSERT_TRUE(worker->send());
  EXPECT_TRUE(testing::wait_for([&] { return hooks.publications.load() >= 1; }));
  // Closing must end the loop while worker still exists; afterwards the worker's send fails and
  // the receiver reports Closed.
  channel.sender.close();
  EXPECT_TRUE(testing::wait_for([&] { return ended.load(); }));
  EXPECT_FALSE(worker->send());
  // Checked only when the thread ended, because try_take on the receiver could otherwise race with
  // the running publisher.
  if (ended) EXPECT_EQ(channel.receiver.try_take(), NotifyWait::Closed);
  // Without a working close the thread ends only with its last sender.
  channel.sender = NotifyChannel::create().sender;
  // channel.sender now belongs to another channel, so dropping worker leaves the first channel
  // with no sender, and join cannot hang.
  worker.reset();
  publisher.join();
}

}  // namespace
}  // namespace reelhaul
