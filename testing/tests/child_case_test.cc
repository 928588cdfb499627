// The child-case runner: a case's work runs in this program started afresh, and its report,
// its end, its limits and every check it made come back to the parent as they happened.
#include "child_case.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "thread_cpu_clock.h"

namespace reelhaul::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

constexpr std::size_t kBlock = 128u << 20;
constexpr std::uint64_t kMemoryLimit = 64u << 20;

// Blocks of `kBlock` bytes, each written through and let go at once; the last is kept when
// `hold` is set, and the case then never ends by itself.
std::string touch_blocks(int blocks, bool hold) {
  for (int i = 0; i < blocks; ++i) {
    char* block = static_cast<char*>(std::malloc(kBlock));
    std::memset(block, 1, kBlock);
    // Read, as far as the compiler knows, so that an optimising build keeps the writes of a
    // block that is freed at once.
    asm volatile("" : : "r"(block) : "memory");
    if (hold && i + 1 == blocks) {
      for (;;) std::this_thread::sleep_for(seconds(1));
    }
    std::free(block);
  }
  return "touched";
}

// Spins for `cpu` of its own processor time on one processor, beside four threads spinning
// there too: four fifths of its wall time it waits for the processor, as on a machine far busier
// than it has processors. The processors it may use are given back before it returns, so that
// what the child does after its case runs as usual.
std::string spin_crowded(milliseconds cpu) {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return "no affinity";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) return "not pinned";
  std::atomic<bool> stop{false};
  std::vector<std::thread> rivals;
  for (int i = 0; i < 4; ++i) {
    rivals.emplace_back([&] {  // starts pinned to the same processor
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const auto start = thread_cpu_time();
  while (thread_cpu_time() - start < cpu) {
  }
  stop = true;
  for (auto& rival : rivals) rival.join();
  (void)::sched_setaffinity(0, sizeof all, &all);
  return "spun";
}

// Memory that nothing points to any more once the work has returned; several blocks, so that
// a stale copy of one pointer left in a register cannot hide them all.
void leak_blocks() {
  static void* volatile last = nullptr;
  for (int i = 0; i < 64; ++i) last = std::malloc(1024);
  last = nullptr;
}

const bool registered = [] {
  register_child_work("echo", [](const std::string& argument) { return "argument=" + argument; });
  register_child_work("hang", [](const std::string&) {
    for (;;) std::this_thread::sleep_for(seconds(1));
    return std::string();
  });
  register_child_work("fail", [](const std::string&) -> std::string { ::_exit(7); });
  register_child_work("crash", [](const std::string&) -> std::string {
    ::raise(SIGUSR1);
    return "survived";
  });
  register_child_work("grow", [](const std::string&) { return touch_blocks(1, true); });
  register_child_work("short peaks", [](const std::string&) { return touch_blocks(3, false); });
  register_child_work("small", [](const std::string&) { return touch_blocks(0, false); });
  register_child_work("failed check", [](const std::string& argument) {
    EXPECT_EQ(argument, "expected in the child") << "the check the child makes";
    return std::string("checked");
  });
  register_child_work("leak", [](const std::string&) {
    leak_blocks();
    return std::string("leaked");
  });
  register_child_work("crowded",
                      [](const std::string&) { return spin_crowded(milliseconds(200)); });
  register_child_work("wait", [](const std::string&) {
    child_report("waiting\n");
    wait_for_parent();
    return std::string("let go");
  });
  return true;
}();

TEST(ChildCaseTest, EachOutcomeComesBackAsItHappened) {
  struct Case {
    const char* name;
    std::string argument;
    ChildLimits limits;
    bool ended;
    std::string report;
    std::string failure;  // held within the failure; "" when the case ended
  };
  const Case cases[] = {
      {.name = "echo",
       .argument = "a b\nc",
       .limits = {.time = seconds(30)},
       .ended = true,
       .report = "argument=a b\nc"},
      {.name = "hang",
       .argument = "forever",
       .limits = {.time = milliseconds(300)},
       .ended = false,
       .failure = "the child case \"hang\" (argument \"forever\") was killed: it did not end "
                  "within 300 ms"},
      {.name = "fail",
       .limits = {.time = seconds(30)},
       .ended = false,
       .failure = "the child case \"fail\" (argument \"\") exited with status 7"},
      {.name = "crash",
       .argument = "/some/folder",
       .limits = {.time = seconds(30)},
       .ended = false,
       .failure = "the child case \"crash\" (argument \"/some/folder\") ended by signal " +
                  std::to_string(SIGUSR1) + " (" + ::strsignal(SIGUSR1) + ")"},
      // Held until it is killed: the limit ends it, not the time.
      {.name = "grow",
       .limits = {.time = seconds(60), .memory = kMemoryLimit},
       .ended = false,
       .failure = "the child case \"grow\" (argument \"\") was killed: it grew in memory by "},
      // Each peak let go at once: the peak is still seen, however short it was.
      {.name = "short peaks",
       .limits = {.time = seconds(60), .memory = kMemoryLimit},
       .ended = false,
       .failure = "MB, past the limit of 64 MB"},
      {.name = "small",
       .limits = {.time = seconds(30), .memory = kMemoryLimit},
       .ended = true,
       .report = "touched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_child_case(c.name, c.argument, c.limits);
    EXPECT_EQ(run.ended, c.ended) << run.failure;
    if (c.ended) {
      EXPECT_EQ(run.report, c.report);
      EXPECT_EQ(run.failure, "");
    } else {
      EXPECT_THAT(run.failure, HasSubstr(c.failure));
    }
    if (c.limits.memory != 0 && !c.ended) EXPECT_GT(run.memory_growth, c.limits.memory);
    if (c.limits.memory != 0 && c.ended) EXPECT_LT(run.memory_growth, c.limits.memory);
  }
}

// The time limit leaves out the time the case waited for a processor: a case that takes 200 ms
// of it is within 600 ms however long other work kept it waiting, and a case that waits for
// anything else (the "hang" case above) is not.
TEST(ChildCaseTest, TheTimeLimitLeavesOutWaitsForAProcessor) {
  const ChildRun run = run_child_case("crowded", "", {.time = milliseconds(600)});
  EXPECT_TRUE(run.ended) << run.failure;
  EXPECT_EQ(run.report, "spun");
  // It did wait: the limit would have ended it on the wall clock.
  EXPECT_GT(run.took, milliseconds(600));
}

// A check that fails in the child fails the test that started it, named by its place in the
// source and by the case, and the case does not count as ended.
TEST(ChildCaseTest, ACheckThatFailsInTheChildFailsTheTest) {
  ChildRun run;
  EXPECT_NONFATAL_FAILURE(
      run = run_child_case("failed check", "given to the child", {.time = seconds(30)}),
      "the check the child makes");
  EXPECT_FALSE(run.ended);
  EXPECT_THAT(run.failure, HasSubstr("the child case \"failed check\" (argument \"given to the "
                                     "child\") failed 1 check"));
  EXPECT_EQ(run.report, "checked");

  // The same check, met: nothing is added.
  const ChildRun passed = run_child_case("failed check", "expected in the child", {.time = seconds(30)});
  EXPECT_TRUE(passed.ended) << passed.failure;
}

// Memory the child's work lost fails the test, as it would at the end of any test program.
// This program has the leak checker in every build (see testing/CMakeLists.txt).
TEST(ChildCaseTest, MemoryTheChildLostFailsTheTest) {
  ASSERT_TRUE(child_leaks_are_checked()) << "this test program is linked without the leak checker";
  ChildRun run;
  EXPECT_NONFATAL_FAILURE(run = run_child_case("leak", "", {.time = seconds(60)}),
                          "lost memory: LeakSanitizer's report is above");
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(run.report, "leaked");
}

TEST(ChildCaseTest, AChildReportsWhileItRunsAndEndsWhenLetGo) {
  ChildProcess child("wait", "");
  ASSERT_TRUE(child.wait_for_report("\n", seconds(30)));
  EXPECT_EQ(child.report(), "waiting\n");
  child.let_go();
  const ChildRun run = child.finish({.time = seconds(30)});
  EXPECT_TRUE(run.ended) << run.failure;
  EXPECT_EQ(run.report, "waiting\nlet go");
}

}  // namespace
}  // namespace reelhaul::testing
