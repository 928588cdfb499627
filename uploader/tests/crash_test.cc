// Crashes: the transfer runs in a child process that is killed with SIGKILL during the scan,
// between parts and in the middle of a part; each rerun must finish with the storage holding
// exactly the source, no part sent twice, and the state database intact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "lib/sqlite.h"
#include "support/transfer_fixture.h"
#include "wait_for.h"

extern char** environ;

namespace reelhaul {
namespace {

using T = TransferEvent;
using namespace std::chrono_literals;

constexpr std::size_t kBig = 12 * 1024 * 1024 + 3;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The child's side: runs the transfer named by the environment and kills itself at the point
// it names ("scan:N": at the N-th listed file; "part:N": after the N-th uploaded part).
TEST(CrashChild, Run) {
  if (env("REELHAUL_CRASH_CHILD").empty()) GTEST_SKIP() << "only run as a child of a crash test";
  TransferOptions o;
  o.folder = env("REELHAUL_CRASH_FOLDER");
  o.state = env("REELHAUL_CRASH_STATE");
  o.client = "crash";
  o.receiver = env("REELHAUL_CRASH_RECEIVER");
  o.delivery = testing::kDelivery;
  o.upload_token = testing::kToken;
  o.allow_http = true;
  const std::string kill_at = env("REELHAUL_CRASH_KILL");
  const bool at_scan = kill_at.starts_with("scan:");
  const bool at_part = kill_at.starts_with("part:");
  const int n = (at_scan || at_part) ? std::stoi(kill_at.substr(5)) : 0;
  int seen = 0;
  std::uint64_t last_run_bytes = 0;
  Status s = run_transfer(o, make_pause_flag(), [&](TransferEvent e) {
    if (at_scan && e.get<T::ListingProgress>() && ++seen == n) ::raise(SIGKILL);
    if (const auto* p = e.get<T::Progress>(); at_part && p && p->run_bytes > last_run_bytes) {
      last_run_bytes = p->run_bytes;
      if (++seen == n) ::raise(SIGKILL);
    }
  });
  EXPECT_TRUE(s) << s.error().full();
}

class CrashTest : public testing::TransferFixture {
 protected:
  // Starts the child transfer; its output goes nowhere.
  pid_t spawn(const std::string& kill_at) {
    std::vector<std::string> vars = {
        "REELHAUL_CRASH_CHILD=1", "REELHAUL_CRASH_FOLDER=" + src.string(),
        "REELHAUL_CRASH_STATE=" + state.string(),
        "REELHAUL_CRASH_RECEIVER=" + services.receiver.url(), "REELHAUL_CRASH_KILL=" + kill_at};
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=CrashChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return pid;
  }
  // Waits for the child and tells whether SIGKILL ended it.
  bool killed(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  void expect_state_intact() {
    auto db = SqliteDb::open(state);
    ASSERT_TRUE(db);
    auto check = db->query_text("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->value_or(""), "ok");
  }
  std::string files_recorded() {
    auto db = SqliteDb::open(state);
    EXPECT_TRUE(db);
    return db->query_text("SELECT count(*) FROM files")->value_or("?");
  }
};

TEST_F(CrashTest, KilledDuringScanBetweenPartsAndMidPartThenFinishes) {
  write_package(kBig);
  const std::string package_files = std::to_string(pkg->all_paths().size());

  // During the scan: nothing of the first scan was committed.
  ASSERT_TRUE(killed(spawn("scan:2")));
  expect_state_intact();
  EXPECT_EQ(files_recorded(), "0");
  EXPECT_EQ(services.storage.puts_accepted(), 0u);

  // Between parts: the third part to be uploaded was stored and recorded, then the crash.
  ASSERT_TRUE(killed(spawn("part:3")));
  expect_state_intact();
  EXPECT_EQ(files_recorded(), package_files);
  const std::size_t stored_before = services.storage.puts_accepted();
  EXPECT_EQ(stored_before, 3u);

  // In the middle of a part: storage takes the bytes and holds the answer back; the child dies
  // while it waits for it, so that part was never confirmed.
  services.storage.add_fault("PUT", ".*", testing::Fault::stalled(20s), 1);
  const std::size_t puts_seen = services.storage.count("PUT", ".*");
  const std::uint64_t bytes_seen = services.storage.bytes_received();
  pid_t pid = spawn("");
  ASSERT_TRUE(testing::wait_for(
      [&] { return services.storage.count("PUT", ".*") > puts_seen; }, 60s));
  // The storage counts a part's bytes once it has read all of them, just before it holds the
  // answer back: from then on the child is waiting for that answer.
  ASSERT_TRUE(testing::wait_for(
      [&] { return services.storage.bytes_received() > bytes_seen; }, 60s));
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(killed(pid));
  expect_state_intact();
  EXPECT_EQ(services.storage.puts_accepted(), stored_before);

  // The rerun finishes; every part was stored exactly once.
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << "\n" << out << err;
  EXPECT_EQ(testing::event_name(events.back()), "DeliveryReceived");
  expect_storage_holds_source();
  EXPECT_EQ(services.storage.puts_accepted(), total_parts());
  expect_state_intact();
  auto db = SqliteDb::open(state);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->query_text("SELECT count(*) FROM parts")->value_or(""),
            std::to_string(total_parts()));
}

}  // namespace
}  // namespace reelhaul
