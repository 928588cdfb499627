// Patient retry: a request that fails for network reasons is tried again after waits of 1, 2,
// 5, 10, 20, 40 and then 60 seconds, for as long as the failure lasts; only a pause request or
// an error of another kind ends it. From the third failure on, each wait is announced, and a
// success after an announced wait reports that the network is back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "lib/clock.h"
#include "lib/error.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

struct RetryPolicy {
  // Wait before the next attempt after the 1st, 2nd... failure; the last repeats. Never empty.
  std::vector<std::chrono::nanoseconds> delays;
  // Consecutive failures that pass silently before the first waiting notice.
  std::uint64_t announce_after = 2;
  // What the waits sleep on; null means the real clock.
  std::shared_ptr<Clock> clock;
};

// Delays 1, 2, 5, 10, 20, 40, 60 s, announce_after 2, on `clock` (null: the real clock).
RetryPolicy default_retry_policy(std::shared_ptr<Clock> clock = nullptr);

struct NetworkNotice {
  struct Waiting {
    std::chrono::nanoseconds retry_in{0};
    std::chrono::nanoseconds waited{0};  // sum of the delays already slept by this request
    NetworkIssue issue = NetworkIssue::Offline;
    bool operator==(const Waiting&) const = default;
  };
  struct Restored {
    std::chrono::nanoseconds waited{0};
    bool operator==(const Restored&) const = default;
  };
  std::variant<Waiting, Restored> value;
  bool operator==(const NetworkNotice&) const = default;
};

using PauseCheck = std::function<Status()>;
using NoticeCallback = std::function<void(const NetworkNotice&)>;

// Pauses are noticed within one slice of a wait.
inline constexpr std::chrono::milliseconds kWaitSlice{200};

// Runs `attempt` until it succeeds or fails with an error that is not a NetworkError. The pause
// check runs before the first attempt, before every wait slice and before every new attempt;
// a pause ends the request with PauseRequested and drops the network error being waited out.
Status retry_loop(const RetryPolicy& policy, const PauseCheck& pause, const NoticeCallback& notice,
                  const std::function<Status()>& attempt);

template <class T>
Result<T> retry_request(const RetryPolicy& policy, const PauseCheck& pause,
                        const NoticeCallback& notice, const std::function<Result<T>()>& attempt) {
  std::optional<T> reply;
  Status s = retry_loop(policy, pause, notice, [&]() -> Status {
    auto r = attempt();
    if (!r) return std::unexpected(std::move(r.error()));
    reply = std::move(*r);
    return {};
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return std::move(*reply);
}

// Sleeps `delay` on `clock` in slices of kWaitSlice (or the whole delay when shorter), with a
// pause check before each slice.
Status sleep_in_slices(Clock& clock, std::chrono::nanoseconds delay, const PauseCheck& pause);

// Prints the notice on standard error ("Network Offline; retrying in 5s (waiting for 3s)",
// "Network restored after 8s") and passes NetworkWaiting / NetworkRestored to the sink.
void report_network_notice(const EventSink& sink, const NetworkNotice& notice);

}  // namespace reelhaul
