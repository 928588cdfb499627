// The processor time of the calling thread, for the few tests that bound how long a reader
// takes on hostile input: unlike the wall clock, it does not grow when other programs share
// the machine, so such a bound measures the code and not the machine's load. And the time a
// call waited for something other than a processor, for the tests that bound a time-out.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <utility>

namespace reelhaul::testing {

// Time the calling thread has run (user and system), since an unspecified start.
std::chrono::nanoseconds thread_cpu_time();

// Time the calling thread has spent runnable but waiting for a processor (the kernel's
// run-queue wait), since it started; zero where the kernel does not keep that figure.
std::chrono::nanoseconds thread_queued_time();
// The same for the main thread of the process `pid` (a child); zero once it is gone.
std::chrono::nanoseconds main_thread_queued_time(pid_t pid);

// The wall time of one call of `work` on the calling thread, less the time the thread waited
// for a processor meanwhile: what the call's own waits took (a time-out, a peer's answer) without
// what a busy machine adds by running other programs first. A bound on a time-out checked
// against it holds at any load and still catches a time-out that is missing or many times too
// long. (A peer thread's own wait for a processor still counts, as the call waits for it; that is
// a few scheduling periods, not the load's whole stretch.)
template <class Work>
std::chrono::nanoseconds unqueued_time_of(Work&& work) {
  const auto queued = thread_queued_time();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto wall = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(wall) -
         (thread_queued_time() - queued);
}

// One copy of `text` into memory the process never touched before (mapped for it, given back
// after), as a program's own copies of a long text are made: an optimised build's allocator
// hands the same pages back at every round, and a reference copy made with it, without its
// page faults, costs a small part of what one costs the code under test. False if no memory
// could be mapped.
bool copy_into_fresh_memory(std::string_view text);

// Processor time of one call of `work` on the calling thread.
template <class Work>
std::chrono::nanoseconds cpu_time_of(Work&& work) {
  const auto start = thread_cpu_time();
  work();
  return thread_cpu_time() - start;
}

// The least processor time of `rounds` calls of `work`. A ratio test compares the best of
// several rounds of BOTH sides: one round of either side can be slowed by a busy neighbour
// (caches, memory bandwidth, frequency), so that a test would fail on the machine's load
// rather than on a change of growth.
template <class Work>
std::chrono::nanoseconds best_cpu_time_of(int rounds, Work&& work) {
  std::chrono::nanoseconds best = std::chrono::nanoseconds::max();
  for (int round = 0; round < rounds; ++round) best = std::min(best, cpu_time_of(work));
  return best;
}

// Rounds of each side of a ratio test.
inline constexpr int kTimingRounds = 3;
// The most rounds a bound between sides taken in turn may need before it fails.
inline constexpr int kMostTimingRounds = 8;

// The least processor time of each of `work...`, the sides taken in turn within each round, so a
// stretch of a busy machine (a neighbour's page faults, memory bandwidth) slows each side of a
// round alike. After `rounds` rounds, rounds go on while `holds(bests)` is false, up to
// `most_rounds`: a bound compared this way fails on what the code costs, which is over in every
// round, and not on one unlucky stretch of one side.
template <class Holds, class... Work>
std::array<std::chrono::nanoseconds, sizeof...(Work)> best_cpu_times_in_turn(int rounds,
                                                                              int most_rounds,
                                                                              Holds&& holds,
                                                                              Work&&... work) {
  std::array<std::chrono::nanoseconds, sizeof...(Work)> bests;
  bests.fill(std::chrono::nanoseconds::max());
  for (int round = 0; round < most_rounds; ++round) {
    std::size_t side = 0;
    ((bests[side] = std::min(bests[side], cpu_time_of(work)), ++side), ...);
    if (round + 1 >= rounds && holds(std::as_const(bests))) break;
  }
  return bests;
}

// Bounds for a reader on an input 8 times larger than a small one: at most 48 times its time
// (a reader quadratic in the input takes 64 times), and a limit in all that only a hang
// passes (a quadratic reader took minutes on these inputs; linear ones take about 1 to 5 s
// under the sanitizers, depending on how busy the machine is). The ratio is well above 8
// because an optimised build reads the small input from the processor's cache and the large
// one from memory, and on a busy machine the large one's run is also the one that other
// programs interrupt: with the best of a few rounds on each side, an idle machine measured 18
// to 27 times for a linear reader of 1 and 8 MiB objects of distinct keys, and the same beside
// 8 busy loops and eight other tests up to 41 times.
inline constexpr int kLinearRatio = 48;
inline constexpr std::chrono::seconds kLargeInputLimit{20};

// The best processor times of reading the small input and the large one, taken in turn, with
// more rounds while the large one costs kLinearRatio times the small one or more: a stretch of
// the machine's load then slows one round of each side, not every round of one side.
template <class Small, class Large>
std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> linear_growth_times(Small&& small,
                                                                                  Large&& large) {
  const auto times = best_cpu_times_in_turn(
      kTimingRounds, kMostTimingRounds,
      [](const auto& t) { return t[1] < t[0] * kLinearRatio; }, std::forward<Small>(small),
      std::forward<Large>(large));
  return {times[0], times[1]};
}

}  // namespace reelhaul::testing
