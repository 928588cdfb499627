#include "shell/process_watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "thread_cpu_clock.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Stand-ins for helper processes: `sleep` under the name the kernel keeps for the process (the
// name of the link it was started through).
struct Stand_ins {
  TempDir dir;
  std::string path(const std::string& name) {
    const auto link = dir.path() / name;
    if (!std::filesystem::exists(link)) std::filesystem::create_symlink("/bin/sleep", link);
    return link;
  }
};

// Starts `path` for a minute with exactly the environment `env`.
pid_t spawn_with(const std::string& path, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char seconds[] = "60";
  char* argv[] = {const_cast<char*>(path.c_str()), seconds, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Whether `pid` has ended: reaped here (this process adopts orphans, see below), or a zombie.
bool has_ended(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits until `pred` holds, at most `limit` of wall time less the time the processes `doers`
// (those whose work is waited for) spent waiting for a processor meanwhile: a busy machine
// delays their work by that much, and a wait for work that never comes still runs out.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit, const std::vector<pid_t>& doers = {}) {
  const auto start = std::chrono::steady_clock::now();
  // Each doer's figure at the start and the last it showed (an ended one shows none).
  std::vector<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> queued;
  for (pid_t pid : doers) {
    const auto now = testing::main_thread_queued_time(pid);
    queued.emplace_back(now, now);
  }
  while (!pred()) {
    std::chrono::nanoseconds waited{0};
    for (std::size_t i = 0; i < doers.size(); ++i) {
      queued[i].second = std::max(queued[i].second, testing::main_thread_queued_time(doers[i]));
      waited += queued[i].second - queued[i].first;
    }
    if (std::chrono::steady_clock::now() - start - waited > limit) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void end_all(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    if (pid > 0) kill(pid, SIGKILL);
  }
  for (pid_t pid : pids) {
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
}

TEST(ProcessWatchdog, FindsOnlyHelpersThatCarryTheMarkExactly) {
  Stand_ins stand_ins;
  const std::string mark = "REELHAUL_PROGRAM_MARK=123.00ff";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool found;
  };
  const Case cases[] = {
      {.name = "WebKitWebProcess", .env = {"A=1", mark, "B=2"}, .found = true},
      {.name = "WebKitNetworkProcess", .env = {mark}, .found = true},
      {.name = "WebKitWebProcess", .env = {"A=1"}, .found = false},
      {.name = "WebKitWebProcess", .env = {mark + "1"}, .found = false},
      {.name = "WebKitWebProcess", .env = {"X" + mark}, .found = false},
      {.name = "WebKitWebProcess", .env = {"REELHAUL_PROGRAM_MARK=123.00f"}, .found = false},
      {.name = "sleeper", .env = {mark}, .found = false},
  };
  std::vector<pid_t> pids;
  for (const auto& c : cases) pids.push_back(spawn_with(stand_ins.path(c.name), c.env));
  // A process shows its environment once it has started the program it was given.
  ASSERT_TRUE(wait_for(
      [&] {
        return std::all_of(pids.begin(), pids.end(), [](pid_t pid) {
          std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
          std::string text;
          std::getline(env, text);
          return !text.empty();
        });
      },
      testing::kWaitLimit));
  const auto found = marked_processes(mark, kHelperNamePrefix);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].name) + " case " + std::to_string(i));
    EXPECT_EQ(std::find(found.begin(), found.end(), pids[i]) != found.end(), cases[i].found);
  }
  end_all(pids);
}

// What a stand-in program started: its helpers, its other child and its watchdog.
struct ProgramRun {
  pid_t program = -1;
  pid_t web = -1, network = -1, other = -1;
  pid_t watchdog = -1;
};

std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && line.substr(open + 1, close - open - 1) == name)
      return static_cast<pid_t>(std::stoi(entry.path().filename()));
  }
  return std::nullopt;
}

// A stand-in program: it starts its watchdog first, then two helpers named as WebKit names its
// own and one other child, reports their ids, and waits to be ended.
ProgramRun start_program(Stand_ins& stand_ins) {
  const std::string web = stand_ins.path("WebKitWebProcess");
  const std::string network = stand_ins.path("WebKitNetworkProcess");
  const std::string other = stand_ins.path("other-helper");
  int report[2];
  if (pipe(report) != 0) return {};
  ProgramRun run;
  run.program = fork();
  if (run.program == 0) {
    close(report[0]);
    if (!start_process_watchdog()) _exit(3);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    const pid_t pids[3] = {spawn_with(web, env), spawn_with(network, env), spawn_with(other, env)};
    if (write(report[1], pids, sizeof pids) != sizeof pids) _exit(4);
    for (;;) pause();
  }
  close(report[1]);
  pid_t pids[3] = {-1, -1, -1};
  const bool reported = read(report[0], pids, sizeof pids) == sizeof pids;
  close(report[0]);
  if (!reported) return run;
  run.web = pids[0];
  run.network = pids[1];
  run.other = pids[2];
  wait_for([&] { return child_named(run.program, "reelhaul-watch").has_value(); },
           testing::kWaitLimit);
  run.watchdog = child_named(run.program, "reelhaul-watch").value_or(-1);
  return run;
}

// However the program ends, its helpers are killed within a second, its watchdog is gone with
// them, and nothing else is touched: neither its other child nor a helper of another program.
TEST(ProcessWatchdog, TheProgramsHelpersEndWithItAndNothingElse) {
  // Orphans come here, so that their end can be seen (and they are not left as zombies).
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  Stand_ins stand_ins;
  struct Case {
    const char* how;
    int signal;
  };
  for (const Case c : {Case{.how = "kill -9", .signal = SIGKILL},
                       Case{.how = "SIGTERM", .signal = SIGTERM}}) {
    SCOPED_TRACE(c.how);
    const pid_t stranger = spawn_with(stand_ins.path("WebKitWebProcess"),
                                      {"REELHAUL_PROGRAM_MARK=1.0000000000000000"});
    ProgramRun run = start_program(stand_ins);
    ASSERT_GT(run.program, 0);
    ASSERT_GT(run.web, 0) << "the stand-in program did not start its helpers";
    ASSERT_GT(run.watchdog, 0) << "no watchdog below the program";
    kill(run.program, c.signal);
    ASSERT_EQ(waitpid(run.program, nullptr, 0), run.program);
    const bool helpers_ended =
        wait_for([&] { return has_ended(run.web) && has_ended(run.network); }, 1000ms,
                 {run.watchdog, run.web, run.network});
    const bool watchdog_ended =
        wait_for([&] { return has_ended(run.watchdog); }, 1000ms, {run.watchdog});
    EXPECT_TRUE(helpers_ended);
    EXPECT_TRUE(watchdog_ended);
    EXPECT_FALSE(has_ended(run.other)) << "a child that is not a helper was killed";
    EXPECT_FALSE(has_ended(stranger)) << "another program's helper was killed";
    end_all({run.web, run.network, run.other, run.watchdog, stranger});
  }
}

}  // namespace
}  // namespace reelhaul
