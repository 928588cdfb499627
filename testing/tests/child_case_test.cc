// The child-case runner: a case's work runs in this program started afresh, and its report,
// its end and its limits come back to the parent as they happened.
#include "child_case.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace reelhaul::testing {
namespace {

using std::chrono::milliseconds;

const bool registered = [] {
  register_child_work("echo", [](const std::string& argument) { return "argument=" + argument; });
  register_child_work("hang", [](const std::string&) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    return std::string();
  });
  register_child_work("fail", [](const std::string&) -> std::string { ::_exit(7); });
  register_child_work("grow", [](const std::string&) {
    constexpr std::size_t kBytes = 256u << 20;
    char* block = static_cast<char*>(std::malloc(kBytes));
    std::memset(block, 1, kBytes);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    return std::string(block, 1);
  });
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
    std::string failure;  // its beginning
  };
  const Case cases[] = {
      {.name = "echo",
       .argument = "a b\nc",
       .limits = {.time = std::chrono::seconds(30)},
       .ended = true,
       .report = "argument=a b\nc"},
      {.name = "hang",
       .limits = {.time = milliseconds(300)},
       .ended = false,
       .failure = "killed: it did not end within the time limit"},
      {.name = "fail",
       .limits = {.time = std::chrono::seconds(30)},
       .ended = false,
       .failure = "exited with status 7"},
      {.name = "grow",
       .limits = {.time = std::chrono::seconds(30), .memory = 64u << 20},
       .ended = false,
       .failure = "killed: its memory grew past the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_child_case(c.name, c.argument, c.limits);
    EXPECT_EQ(run.ended, c.ended) << run.failure;
    EXPECT_EQ(run.report, c.report);
    EXPECT_EQ(run.failure, c.failure);
  }
}

TEST(ChildCaseTest, AChildReportsWhileItRunsAndEndsWhenLetGo) {
  ChildProcess child("wait", "");
  ASSERT_TRUE(child.wait_for_report("\n", std::chrono::seconds(30)));
  EXPECT_EQ(child.report(), "waiting\n");
  child.let_go();
  const ChildRun run = child.finish({.time = std::chrono::seconds(30)});
  EXPECT_TRUE(run.ended) << run.failure;
  EXPECT_EQ(run.report, "waiting\nlet go");
}

}  // namespace
}  // namespace reelhaul::testing
