/*
 * Drives retry_request with a fake clock, a pause flag and a scripted request, then checks the
 * waits it sleeps, the notices it sends and when it gives up. Each test builds a Harness whose run
 * wires the flag into the pause check and collects notices, while the Script answers its queued
 * errors in turn and then 42, so the number of failures sets how many waits happen.
 */
#include "network/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>

#include "fake_clock.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Waiting = NetworkNotice::Waiting;
using Restored = NetworkNotice::Restored;

// A request that fails with the given errors in turn, then answers 42.
struct Script {
  std::vector<Error> failures;
  int calls = 0;
  // calls counts every invocation, failed or not, so tests can assert the exact number of
  // attempts.
  Result<int> operator()() {
    if (static_cast<std::size_t>(calls) < failures.size()) {
      return std::unexpected(failures[static_cast<std::size_t>(calls++)]);
    }
    ++calls;
    return 42;
  }
};

Error net(NetworkIssue issue = NetworkIssue::Unreachable) {
  return Error(NetworkError{issue, "connection refused"});
}

// The policy shares the FakeClock the tests inspect, so waits pass at once yet are recorded; tests
// may edit policy before run.
struct Harness {
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  RetryPolicy policy = default_retry_policy(clock);
  PauseFlag flag = make_pause_flag();
  std::vector<NetworkNotice> notices;

  Result<int> run(Script& script) {
    return retry_request<int>(
        policy, [this] { return check_pause(flag); },
        [this](const NetworkNotice& n) { notices.push_back(n); }, [&] { return script(); });
  }
};

TEST(RetryRequest, TwoFailuresWaitOneAndTwoSecondsSilently) {
  Harness h;
  Script script{{net(), net()}};
  auto r = h.run(script);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
  EXPECT_EQ(script.calls, 3);
  // Two failures wait 1 s then 2 s before the third call succeeds: 3 s, that is 15 slices of 200
  // ms, and no notice.
  EXPECT_EQ(h.clock->slept(), 3s);
  // Waits are sliced at 200 ms so that a pause is seen quickly.
  EXPECT_EQ(h.clock->sleeps().size(), 15u);
  for (auto s : h.clock->sleeps()) EXPECT_EQ(s, 200ms);
  EXPECT_TRUE(h.notices.empty());
}

TEST(RetryRequest, ThirdFailureAnnouncesAndSuccessReportsRestored) {
  Harness h;
  Script script{{net(), net(), net()}};
  ASSERT_TRUE(h.run(script));
  ASSERT_EQ(h.notices.size(), 2u);
  // The third failure is announced with 5 s to the next try and 3 s already waited (1 s + 2 s);
  // Restored then reports all 8 s.
  EXPECT_EQ(h.notices[0], (NetworkNotice{Waiting{5s, 3s, NetworkIssue::Unreachable}}));
  EXPECT_EQ(h.notices[1], (NetworkNotice{Restored{8s}}));
}

TEST(RetryRequest, DelaysGrowToSixtySecondsAndStayThere) {
  Harness h;
  Script script{std::vector<Error>(10, net(NetworkIssue::Offline))};
  ASSERT_TRUE(h.run(script));
  std::vector<nanoseconds> announced;
  for (const auto& n : h.notices) {
    if (const auto* w = std::get_if<Waiting>(&n.value)) announced.push_back(w->retry_in);
  }
  // Ten failures wait 1, 2, 5, 10, 20, 40 s, then 60 s four times; the first two waits are silent,
  // leaving eight Waiting notices.
  EXPECT_EQ(announced, (std::vector<nanoseconds>{5s, 10s, 20s, 40s, 60s, 60s, 60s, 60s}));
  // 318 s in all: 78 s before the cap plus four 60 s waits.
  EXPECT_EQ(h.clock->slept(), 1s + 2s + 5s + 10s + 20s + 40s + 60s * 4);
  EXPECT_EQ(h.notices.back(), (NetworkNotice{Restored{1s + 2s + 5s + 10s + 20s + 40s + 60s * 4}}));
}

TEST(RetryRequest, EachIssueIsAnnouncedAsItCame) {
  for (auto issue : {NetworkIssue::Offline, NetworkIssue::Unreachable, NetworkIssue::Blocked}) {
    Harness h;
    Script script{{net(issue), net(issue), net(issue)}};
    ASSERT_TRUE(h.run(script));
    ASSERT_FALSE(h.notices.empty());
    EXPECT_EQ(std::get<Waiting>(h.notices[0].value).issue, issue);
  }
}

TEST(RetryRequest, OtherErrorsEndTheRequestAtOnce) {
  const Error others[] = {Error(HttpError{404, ""}), Error(HttpError{500, "\"x\""}),
                          Error::msg("Invalid receiver response"),
                          Error(StorageRefusal{"a", 1, 403})};
  for (const auto& e : others) {
    Harness h;
    Script script{{net(), e}};
    auto r = h.run(script);
    ASSERT_FALSE(r);
    // The network failure costs the first 1 s wait; the second, non-network error ends the run on
    // call two with its message unchanged.
    EXPECT_EQ(r.error().full(), e.full());
    EXPECT_EQ(script.calls, 2);
    EXPECT_EQ(h.clock->slept(), 1s);
  }
}

TEST(RetryRequest, PauseBeforeTheCallSendsNothing) {
  Harness h;
  h.flag->store(true);
  Script script;
  auto r = h.run(script);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<PauseRequested>());
  EXPECT_EQ(script.calls, 0);
}

TEST(RetryRequest, PauseDuringASixtySecondWaitEndsItWithinOneSlice) {
  Harness h;
  // Seven failures: the seventh wait is 60 s; the pause comes 10.1 s into it.
  const nanoseconds before = 1s + 2s + 5s + 10s + 20s + 40s;
  // The first six waits sum to 78 s, so the pause falls at 88.1 s, 10.1 s into the seventh, 60 s
  // wait.
  const nanoseconds pause_at = before + 10s + 100ms;
  h.clock->on_sleep([&](nanoseconds total) {
    if (total >= pause_at) h.flag->store(true);
  });
  Script script{std::vector<Error>(100, net())};
  auto r = h.run(script);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<PauseRequested>());
  EXPECT_EQ(script.calls, 7);
  EXPECT_GE(h.clock->slept(), pause_at);
  // The wait stops at the next slice boundary, at most 200 ms after the pause, with no eighth
  // call.
  EXPECT_LE(h.clock->slept(), pause_at + 200ms);
}

TEST(RetryRequest, ShortDelaysAreSleptWhole) {
  Harness h;
  // 50 ms is shorter than a slice, so it is slept in one piece; with announce_after at 0 the first
  // failure is announced, having waited 0 s.
  h.policy.delays = {50ms};
  h.policy.announce_after = 0;
  Script script{{net()}};
  ASSERT_TRUE(h.run(script));
  EXPECT_EQ(h.clock->sleeps(), (std::vector<nanoseconds>{50ms}));
  EXPECT_EQ(h.notices[0], (NetworkNotice{Waiting{50ms, 0s, NetworkIssue::Unreachable}}));
}

TEST(ReportNetworkNotice, PrintsAndEmitsTheEvents) {
  std::vector<TransferEvent> events;
  EventSink sink = [&](TransferEvent e) { events.push_back(std::move(e)); };
  ::testing::internal::CaptureStderr();
  report_network_notice(sink, NetworkNotice{Waiting{5s, 3s, NetworkIssue::Offline}});
  report_network_notice(sink, NetworkNotice{Waiting{50ms, 0s, NetworkIssue::Blocked}});
  report_network_notice(sink, NetworkNotice{Restored{8s}});
  std::string err = ::testing::internal::GetCapturedStderr();
  // The text prints whole seconds, so the 50 ms wait shows as 0s.
  EXPECT_EQ(err,
            "Network Offline; retrying in 5s (waiting for 3s)\n"
            "Network Blocked; retrying in 0s (waiting for 0s)\n"
            "Network restored after 8s\n");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], TransferEvent(TransferEvent::NetworkWaiting{5, 3, NetworkIssue::Offline}));
  // The event never announces a wait of zero seconds.
  EXPECT_EQ(events[1], TransferEvent(TransferEvent::NetworkWaiting{1, 0, NetworkIssue::Blocked}));
  EXPECT_EQ(events[2], TransferEvent(TransferEvent::NetworkRestored{8}));
}

}  // namespace
}  // namespace reelhaul
