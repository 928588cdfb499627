// The processor time of the calling thread, for the few tests that bound how long a reader
// takes on hostile input: unlike the wall clock, it does not grow when other programs share
// the machine, so such a bound measures the code and not the machine's load.
#pragma once

#include <algorithm>
#include <chrono>

namespace reelhaul::testing {

// Time the calling thread has run (user and system), since an unspecified start.
std::chrono::nanoseconds thread_cpu_time();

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

// Bounds for a reader on an input 8 times larger than a small one: at most 32 times its time
// (a reader quadratic in the input takes 64 times), and a limit in all that only a hang
// passes (a quadratic reader took minutes on these inputs; linear ones take about 1 to 5 s
// under the sanitizers, depending on how busy the machine is). The ratio is well above 8
// because an optimised build reads the small input from the processor's cache and the large
// one from memory: with the best of a few rounds on each side, an idle machine measured 18 to
// 27 times for a linear reader of 1 and 8 MiB objects of distinct keys.
inline constexpr int kLinearRatio = 32;
inline constexpr std::chrono::seconds kLargeInputLimit{20};

}  // namespace reelhaul::testing
