// Bounded waits for threaded tests: poll `pred` every 10 ms until it holds or the limit passes,
// and tell the assertion what was waited for when it never held:
//
//   ASSERT_TRUE(wait_for([&] { return done.load(); }));
//   ASSERT_TRUE(wait_for_work([&] { return parsed(); }, 60s));  // a 64 MiB body's worth
//
// A wait that ends early costs nothing, so the default limit is generous: a machine that runs
// every test at once (or other work beside them) can take many times the quiet time to get
// round to the thread waited for. A short explicit limit is for a wait meant to run out
// ("nothing is posted within 100 ms").
//
// Work that grows with a body (parsing a list at its cap, copying a reply) is bounded by the
// work itself with wait_for_work: its limit counts the CPU time of this whole process (every
// thread of the test, the fakes' included), which a busy machine slows along with the work,
// instead of the wall clock, which it does not.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <source_location>
#include <string>
#include <thread>

namespace reelhaul::testing {

inline constexpr std::chrono::seconds kWaitLimit{60};
// The CPU time a wait_for_work allows by default: a few times what the largest body (a reply
// at its 64 MiB cap) costs in a sanitized build.
inline constexpr std::chrono::seconds kWorkLimit{60};
// How long a wait_for_work waits while the process runs for less than a twentieth of the time
// (idle threads polling their sockets, but no work): the work waited for is stuck, not slow.
// Even a machine at five times its cores' load gives a runnable thread more than that.
inline constexpr std::chrono::seconds kStallLimit{120};

// The end of a wait: true when its condition held. Converts to an AssertionResult that says,
// when it did not hold, where the wait was and how long it lasted.
class Waited {
 public:
  Waited(bool held, std::string failure) : held_(held), failure_(std::move(failure)) {}
  operator bool() const { return held_; }  // NOLINT: used as the bool it stands for
  operator ::testing::AssertionResult() const {  // NOLINT: for ASSERT_TRUE's message
    return held_ ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << failure_;
  }

 private:
  bool held_;
  std::string failure_;
};

// Time this process has run on all its threads (user and system), since its start.
std::chrono::nanoseconds process_cpu_time();

namespace wait_detail {

// Polls `pred` until it holds or `over()` says the wait is past its limit.
template <class Pred, class Over>
bool poll(Pred& pred, Over&& over) {
  while (!pred()) {
    if (over()) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string failure(const std::source_location& where, std::chrono::steady_clock::duration wall,
                    std::chrono::nanoseconds cpu, const std::string& limit);

}  // namespace wait_detail

// Waits at most `limit` of wall time for `pred`.
template <class Pred>
Waited wait_for(Pred&& pred, std::chrono::milliseconds limit = kWaitLimit,
                std::source_location where = std::source_location::current()) {
  const auto start = std::chrono::steady_clock::now();
  const auto cpu_start = process_cpu_time();
  const bool held =
      wait_detail::poll(pred, [&] { return std::chrono::steady_clock::now() - start >= limit; });
  if (held) return Waited(true, {});
  return Waited(false, wait_detail::failure(where, std::chrono::steady_clock::now() - start,
                                            process_cpu_time() - cpu_start,
                                            std::to_string(limit.count()) + " ms"));
}

// Waits for `pred` until this process has spent `cpu` of CPU time since the wait began, or has
// done next to nothing for kStallLimit.
template <class Pred>
Waited wait_for_work(Pred&& pred, std::chrono::milliseconds cpu,
                     std::source_location where = std::source_location::current()) {
  const auto start = std::chrono::steady_clock::now();
  const auto cpu_start = process_cpu_time();
  auto last_cpu = cpu_start;
  auto last_look = start;
  auto last_progress = start;
  const bool held = wait_detail::poll(pred, [&] {
    const auto now = std::chrono::steady_clock::now();
    const auto used = process_cpu_time();
    if ((used - last_cpu) * 20 >= now - last_look) last_progress = now;
    last_cpu = used;
    last_look = now;
    return used - cpu_start >= cpu || now - last_progress >= kStallLimit;
  });
  if (held) return Waited(true, {});
  return Waited(false, wait_detail::failure(where, std::chrono::steady_clock::now() - start,
                                            process_cpu_time() - cpu_start,
                                            std::to_string(cpu.count()) + " ms of CPU time"));
}

}  // namespace reelhaul::testing
