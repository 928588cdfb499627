#include "shell/publisher.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "fake_clock.h"
#include "support/fake_toolkit.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing::FakeClock;

// Messages that arrive at scripted moments of a fake clock; every sender is gone after the
// last one. Waiting moves the fake clock on to the next arrival or to the end of the wait.
class ScriptedSource final : public NotifySource {
 public:
  ScriptedSource(FakeClock& clock, std::vector<milliseconds> arrivals) : clock_(clock) {
    start_ = clock.now();
    for (auto a : arrivals) arrivals_.push_back(start_ + a);
  }

  NotifyWait wait(std::optional<nanoseconds> at_most) override {
    if (arrivals_.empty()) return NotifyWait::Closed;
    const auto now = clock_.now();
    const auto next = arrivals_.front();
    if (next <= now) return take();
    if (at_most && next > now + *at_most) {
      clock_.advance(*at_most);
      return NotifyWait::Timeout;
    }
    clock_.advance(next - now);
    return take();
  }

  NotifyWait try_take() override {
    if (arrivals_.empty()) return NotifyWait::Closed;
    return arrivals_.front() <= clock_.now() ? take() : NotifyWait::Timeout;
  }

  milliseconds since_start(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration_cast<milliseconds>(t - start_);
  }

 private:
  NotifyWait take() {
    arrivals_.pop_front();
    return NotifyWait::Message;
  }
  FakeClock& clock_;
  std::chrono::steady_clock::time_point start_;
  std::deque<std::chrono::steady_clock::time_point> arrivals_;
};

class RecordingHooks final : public PublisherHooks {
 public:
  RecordingHooks(const FakeClock& clock, const ScriptedSource& source)
      : clock_(clock), source_(source) {}
  void tick() override { ticks.push_back(source_.since_start(clock_.now())); }
  void publish() override { publications.push_back(source_.since_start(clock_.now())); }
  std::vector<milliseconds> ticks;
  std::vector<milliseconds> publications;

 private:
  const FakeClock& clock_;
  const ScriptedSource& source_;
};

struct ThrottleCase {
  const char* name;
  std::vector<milliseconds> arrivals;
  std::vector<milliseconds> ticks;
  std::vector<milliseconds> publications;
};

TEST(PublisherThrottle, TicksAtOnceAndPublishesAtMostOncePerInterval) {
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

TEST(PublisherThrottle, EndsWithoutPublishingWhenTheChannelClosesWithNothingOwed) {
  FakeClock clock;
  ScriptedSource source(clock, {});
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
    void tick() override { ++ticks; }
    void publish() override { ++publications; }
  } hooks;
  std::optional<NotifySender> sender(std::move(channel.sender));
  std::thread publisher([&] { run_publisher(channel.receiver, *real_clock(), hooks, 1ms); });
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
    void tick() override {}
    void publish() override { ++publications; }
  } hooks;
  std::optional<NotifySender> worker(channel.sender);  // stays alive past the close
  std::atomic<bool> ended{false};
  std::thread publisher([&] {
    run_publisher(channel.receiver, *real_clock(), hooks, 1ms);
    ended = true;
  });
  ASSERT_TRUE(worker->send());
  EXPECT_TRUE(testing::wait_for([&] { return hooks.publications.load() >= 1; }));
  channel.sender.close();
  EXPECT_TRUE(testing::wait_for([&] { return ended.load(); }));
  EXPECT_FALSE(worker->send());
  if (ended) EXPECT_EQ(channel.receiver.try_take(), NotifyWait::Closed);
  // Without a working close the thread ends only with its last sender.
  channel.sender = NotifyChannel::create().sender;
  worker.reset();
  publisher.join();
}

}  // namespace
}  // namespace reelhaul
