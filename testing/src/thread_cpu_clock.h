// The processor time of the calling thread, for the few tests that bound how long a reader
// takes on hostile input: unlike the wall clock, it does not grow when other programs share
// the machine, so such a bound measures the code and not the machine's load.
#pragma once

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

// Bounds for a reader on an input 8 times larger than a small one: at most 16 times its time
// (a reader quadratic in the input takes 64 times), and a limit in all that only a hang
// passes (a quadratic reader took minutes on these inputs; linear ones take about 1 to 5 s
// under the sanitizers, depending on how busy the machine is).
inline constexpr int kLinearRatio = 16;
inline constexpr std::chrono::seconds kLargeInputLimit{20};

}  // namespace reelhaul::testing
