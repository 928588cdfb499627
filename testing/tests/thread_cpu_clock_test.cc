// Timing sides in turn: every side is measured in every round, each keeps its own best, and
// rounds beyond the first few are taken only while the bound fails, up to the most allowed.
#include "thread_cpu_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace reelhaul::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

void spin(microseconds cpu) {
  const auto start = thread_cpu_time();
  while (thread_cpu_time() - start < cpu) {
  }
}

TEST(BestCpuTimesInTurn, TakesEveryRoundOfEachSideUntilTheBoundHolds) {
  struct Case {
    const char* name;
    int holds_from;  // the first round after which the bound holds; never when over the most
    int rounds;
  };
  const Case cases[] = {
      {.name = "holds at once: the first rounds only", .holds_from = 1, .rounds = 3},
      {.name = "holds after five rounds", .holds_from = 5, .rounds = 5},
      {.name = "never holds: the most rounds", .holds_from = 99, .rounds = 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<int, 2> calls{};
    int asked = 0;
    const auto holds = [&](const std::array<nanoseconds, 2>& bests) {
      ++asked;
      // Both sides are measured in the round the bound is asked about.
      EXPECT_EQ(calls[0], calls[1]);
      EXPECT_LT(bests[0], nanoseconds::max());
      return calls[0] >= c.holds_from;
    };
    const auto bests = best_cpu_times_in_turn(
        3, 8, holds,
        [&] {
          ++calls[0];
          spin(microseconds(200));
        },
        [&] {
          ++calls[1];
          spin(microseconds(4000));
        });
    EXPECT_EQ(calls[0], c.rounds);
    EXPECT_EQ(calls[1], c.rounds);
    EXPECT_EQ(asked, c.rounds - 2);  // not before the first three rounds
    // Each side keeps its own best: the longer spin stays the longer.
    EXPECT_GE(bests[0], microseconds(200));
    EXPECT_GE(bests[1], microseconds(4000));
    EXPECT_LT(bests[0], bests[1]);
  }
}

}  // namespace
}  // namespace reelhaul::testing
