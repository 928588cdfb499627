/*
 * Runs a request again while it fails with a NetworkError, sleeping between attempts in short
 * slices so that a pause is seen quickly. retry_loop keeps the failure count and the total time
 * waited for one request. It picks each delay from the policy and, once announce_after failures
 * have passed, sends a Waiting notice before each wait. It sends Restored when a success follows
 * an announced wait. report_network_notice turns those notices into standard-error lines and
 * transfer events.
 */
#include "network/retry.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace reelhaul {

namespace {
// Truncates toward zero and clamps negatives to 0 so the unsigned result never wraps; 2.9 s gives
// 2.
std::uint64_t whole_seconds(std::chrono::nanoseconds d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}
}  // namespace

RetryPolicy default_retry_policy(std::shared_ptr<Clock> clock) {
  using std::chrono::seconds;
  return RetryPolicy{
      {seconds(1), seconds(2), seconds(5), seconds(10), seconds(20), seconds(40), seconds(60)},
      2,
      std::move(clock)};
}

Status sleep_in_slices(Clock& clock, std::chrono::nanoseconds delay, const PauseCheck& pause) {
  std::chrono::nanoseconds slept{0};
  // A delay shorter than a slice is slept whole; a zero delay skips the loop and returns success
  // without a pause check.
  const std::chrono::nanoseconds slice =
      delay < kWaitSlice ? delay : std::chrono::nanoseconds(kWaitSlice);
  while (slept < delay) {
    if (pause) {
      if (auto s = pause(); !s) return s;
    }
    // The last step is the remainder: 500 ms sleeps 200, 200, then 100 ms.
    auto step = std::min(slice, delay - slept);
    clock.sleep_for(step);
    slept += step;
  }
  return {};
}

Status retry_loop(const RetryPolicy& policy, const PauseCheck& pause, const NoticeCallback& notice,
                  const std::function<Status()>& attempt) {
  // No pause callback means the request is never paused.
  auto check = [&]() -> Status { return pause ? pause() : Status{}; };
  if (auto s = check(); !s) return s;
  std::shared_ptr<Clock> clock = policy.clock ? policy.clock : real_clock();
  std::uint64_t failures = 0;
  std::chrono::nanoseconds waited{0};
  bool announced = false;
  while (true) {
    Status result = attempt();
    if (result) {
      if (announced && notice) notice(NetworkNotice{NetworkNotice::Restored{waited}});
      return result;
    }
    const auto* net = result.error().find<NetworkError>();
    if (!net) return result;
    // The index is capped at the last delay: with the seven default delays, the 7th and every
    // later failure wait 60 s. An empty list also falls back to 60 s.
    std::chrono::nanoseconds delay =
        policy.delays.empty()
            ? std::chrono::nanoseconds(std::chrono::seconds(60))
            : policy.delays[std::min<std::size_t>(failures, policy.delays.size() - 1)];
    ++failures;
    // With announce_after 2, failures 1 and 2 wait silently; the 3rd sends Waiting with retry_in 5
    // s and waited 1 + 2 = 3 s.
    if (failures > policy.announce_after) {
      if (notice) notice(NetworkNotice{NetworkNotice::Waiting{delay, waited, net->issue}});
      announced = true;
    }
    // A pause seen during the sleep returns the pause's status, dropping the network error.
    if (auto s = sleep_in_slices(*clock, delay, pause); !s) return s;
    waited += delay;
    // Checked again after the full sleep, so a pause raised during the last slice stops the
    // request before another attempt.
    if (auto s = check(); !s) return s;
  }
}

void report_network_notice(const EventSink& sink, const NetworkNotice& notice) {
  if (const auto* w = std::get_if<NetworkNotice::Waiting>(&notice.value)) {
    std::string line = "Network " + std::string(network_issue_name(w->issue)) + "; retrying in " +
                       std::to_string(whole_seconds(w->retry_in)) + "s (waiting for " +
                       std::to_string(whole_seconds(w->waited)) + "s)\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (sink) {
      // The event's retry_in is raised to at least 1 s so that a sub-second wait is not reported
      // as 0; the stderr line above keeps the truncated value.
      sink(TransferEvent::NetworkWaiting{std::max<std::uint64_t>(whole_seconds(w->retry_in), 1),
                                         whole_seconds(w->waited), w->issue});
    }
  } else if (const auto* r = std::get_if<NetworkNotice::Restored>(&notice.value)) {
    std::string line = "Network restored after " + std::to_string(whole_seconds(r->waited)) + "s\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (sink) sink(TransferEvent::NetworkRestored{whole_seconds(r->waited)});
  }
}

}  // namespace reelhaul
