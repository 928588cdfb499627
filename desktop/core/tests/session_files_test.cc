/*
 * Tests the helpers that name, lock and fill the files kept beside each session, and that find the
 * per-user data folder. Every path starts from session_state_path, which gives the session's
 * .sqlite file; session_file derives each sibling (lock, folder, started, status.json) from that
 * path, so the later tests build on the naming test. Each test makes its own TempDir. Tests that
 * depend on XDG_DATA_HOME or HOME change them through ScopedEnv, which puts them back when it goes
 * out of scope, so nothing leaks into the next test. Lock tests check both the held-elsewhere case
 * and open failures, which must not be mistaken for contention.
 */
#include "workspace/session_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "scoped_env.h"
#include "support/lock_holder.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A 36-character lowercase id in 8-4-4-4-12 dash groups, which is_session_id accepts; every
// session path below is built from it.
constexpr std::string_view kId = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b";

// Masks with 07777 so only the permission bits and the setuid, setgid and sticky bits are
// compared, never the file-type bits; a failed stat is recorded as a test failure and yields 0
// from the zeroed struct.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The table changes one property at a time (case, length, dash position, hex digit) from the valid
// id, so each refusal pins one rule of the format.
TEST(SessionIdTest, OnlyLowercaseUuidsAreSessionIds) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {.text = kId, .valid = true},
      {.text = "0B6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b", .valid = false},   // capital
      {.text = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b0", .valid = false},  // 37 characters
      {.text = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6", .valid = false},    // 35 characters
      {.text = "0b6e1f3a9c2d-4e5f-8a7b-1c2d3e4f5a6b-", .valid = false},   // dash misplaced
      {.text = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6g", .valid = false},   // not hex
      {.text = "", .valid = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_session_id(c.text), c.valid);
  }
}

// session_file swaps the .sqlite extension for the given one, so "status.json" gives
// "<id>.status.json"; session_id_of reverses the naming.
TEST(SessionFilesTest, SiblingFilesAreNamedByTheIdAndTheExtension) {
  const fs::path state = session_state_path("/data", kId);
  EXPECT_EQ(state, fs::path("/data") / (std::string(kId) + ".sqlite"));
  EXPECT_EQ(session_file(state, "status.json").filename().string(),
            std::string(kId) + ".status.json");
  EXPECT_EQ(session_file(state, "lock").filename().string(), std::string(kId) + ".lock");
  EXPECT_EQ(session_id_of(state), kId);
}

// The folder already exists at 0755, so the expected 0700 proves app_data_dir narrows an existing
// folder and not only one it creates.
TEST(AppDataDirTest, UsesAnAbsoluteXdgDataHomeAndNarrowsTheFolderAtEveryStart) {
  TempDir dir;
  ScopedEnv xdg("XDG_DATA_HOME", (dir.path() / "xdg").c_str());
  fs::create_directories(dir.path() / "xdg" / "Reelhaul");
  ::chmod((dir.path() / "xdg" / "Reelhaul").c_str(), 0755);
  auto made = app_data_dir("Reelhaul");
  ASSERT_TRUE(made.has_value()) << made.error().full();
  EXPECT_EQ(*made, dir.path() / "xdg" / "Reelhaul");
  EXPECT_EQ(mode_of(*made), 0700u);
}

// A relative XDG_DATA_HOME is treated like an unset one; both fall back to
// HOME/.local/share/<name>. The inner ScopedEnv is restored at the end of each pass.
TEST(AppDataDirTest, FallsBackToHomeWhenXdgDataHomeIsRelativeOrUnset) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  for (const char* xdg : {"relative/path", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(xdg ? xdg : "(unset)");
    ScopedEnv scope("XDG_DATA_HOME", xdg);
    auto made = app_data_dir("Reelhaul");
    ASSERT_TRUE(made.has_value()) << made.error().full();
    EXPECT_EQ(*made, dir.path() / ".local" / "share" / "Reelhaul");
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_EQ(mode_of(*made), 0700u);
  }
}

// The first block unsets both variables and expects a fixed error text; the second puts a regular
// file where the folder would go.
TEST(AppDataDirTest, WithoutAnyFolderOrWhenTheFolderIsAFileItFailsClearly) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    auto made = app_data_dir("Reelhaul");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().full(), "Application data directory unavailable");
  }
  TempDir dir;
  write_file(dir.path() / "Reelhaul", "user data");
  ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
  auto made = app_data_dir("Reelhaul");
  EXPECT_FALSE(made.has_value());
  // The user's file is left as it was.
  EXPECT_EQ(read_file(dir.path() / "Reelhaul"), "user data");
}

// The second call fails even from the same process, and lock_held_elsewhere reads it as contention
// rather than as a file error.
TEST(SessionLockTest, ASecondLockOfTheSameSessionFailsAtOnceInTheSameProcess) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  auto first = lock_session(state);
  ASSERT_TRUE(first.has_value()) << first.error().full();
  EXPECT_EQ(mode_of(session_file(state, "lock")), 0600u);
  auto second = lock_session(state);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(lock_held_elsewhere(second.error()));
  // Letting go of the first lock lets the next one through.
  *first = SessionLock();
  auto third = lock_session(state);
  EXPECT_TRUE(third.has_value());
}

// The lock is taken through testing::LockHolder; once release reports success, the same path can
// be locked again here.
TEST(SessionLockTest, ALockHeldByAnotherProcessIsHeldElsewhereUntilItLetsGo) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  testing::LockHolder holder(state);
  ASSERT_TRUE(holder.locked());
  auto held = lock_session(state);
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(lock_held_elsewhere(held.error()));
  ASSERT_TRUE(holder.release());
  EXPECT_TRUE(lock_session(state).has_value());
}

// FD_CLOEXEC on the lock descriptor keeps it from staying open in a program started by exec.
TEST(SessionLockTest, AChildProcessDoesNotInheritTheLock) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  auto lock = lock_session(state);
  ASSERT_TRUE(lock.has_value());
  int flags = ::fcntl(lock->fd(), F_GETFD);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
}

// Each case makes the open fail in a different way; none may be classed as held elsewhere, and the
// reason names the lock path and the cause.
TEST(SessionLockTest, ALockFileThatCannotBeOpenedIsNotReportedAsHeldElsewhere) {
  // Tests run as root, so denial by permissions cannot be shown; a removed data folder, a
  // directory or a FIFO in place of the lock file fail the open as surely.
  enum class InPlace { Nothing, Directory, Fifo };
  struct Case {
    std::string name;
    InPlace in_place;
    bool folder_missing;
    std::string cause;
  };
  const Case cases[] = {
      {.name = "data folder removed",
       .in_place = InPlace::Nothing,
       .folder_missing = true,
       .cause = std::strerror(ENOENT)},
      {.name = "lock path is a directory",
       .in_place = InPlace::Directory,
       .folder_missing = false,
       .cause = std::strerror(EISDIR)},
      {.name = "lock path is a FIFO",
       .in_place = InPlace::Fifo,
       .folder_missing = false,
       .cause = "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Pointing at a subfolder that was never made gives ENOENT on open.
    const fs::path folder = c.folder_missing ? dir.path() / "removed" : dir.path();
    const fs::path state = session_state_path(folder, kId);
    const fs::path lock_path = session_file(state, "lock");
    if (c.in_place == InPlace::Directory) fs::create_directory(lock_path);
    // A FIFO opens without error, so its refusal ("Not a regular file") comes from a file-type
    // check, not from errno.
    if (c.in_place == InPlace::Fifo) ASSERT_EQ(::mkfifo(lock_path.c_str(), 0600), 0);
    auto lock = lock_session(state);
    ASSERT_FALSE(lock.has_value());
    EXPECT_FALSE(lock_held_elsewhere(lock.error()));
    // The user is told which file is in the way, and what is wrong with it.
    EXPECT_EQ(lock_failure_reason(lock.error(), state), lock_path.string() + ": " + c.cause);
    EXPECT_NE(lock.error().full().find(lock_path.string()), std::string::npos);
  }
}

// An empty result stands for "no folder". The written text comes back byte for byte, trailing line
// feed included, and no folder.tmp is left behind. The bytes 0xFF 0xFE are never valid UTF-8, so
// that content also reads as empty.
TEST(SessionFolderTest, TheFolderFileIsReadUnchangedAndBadContentReadsAsNoFolder) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  EXPECT_EQ(read_session_folder(state), "");
  ASSERT_TRUE(write_session_folder(state, "/films/Le Film\n").has_value());
  EXPECT_EQ(read_session_folder(state), "/films/Le Film\n");
  EXPECT_FALSE(fs::exists(session_file(state, "folder.tmp")));
  write_file(session_file(state, "folder"), std::string("/films/\xff\xfe", 9));
  EXPECT_EQ(read_session_folder(state), "");
}

// A read-only directory blocks creating a new file in it. The mode is put back before the checks
// so TempDir can still remove the folder, and a process that ignores modes only checks that the
// second write went through.
TEST(SessionFolderTest, AFailedWriteKeepsTheFolderThatWasThere) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  ASSERT_TRUE(write_session_folder(state, "/films/one").has_value());
  ::chmod(dir.path().c_str(), 0500);
  const bool can_write_anyway = ::access(dir.path().c_str(), W_OK) == 0;  // root ignores modes
  auto written = write_session_folder(state, "/films/two");
  ::chmod(dir.path().c_str(), 0700);
  if (!can_write_anyway) {
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(read_session_folder(state), "/films/one");
  } else {
    EXPECT_EQ(read_session_folder(state), "/films/two");
  }
}

// The pointer file holds exactly the id, with no line feed, and its temporary file is gone.
// Clearing removes it only when its content equals this session's id exactly, so an id followed by
// a line feed is kept.
TEST(LastSessionTest, ThePointerIsWrittenWholeAndClearedOnlyForItsOwnId) {
  TempDir dir;
  const std::string other = "11111111-2222-4333-8444-555555555555";
  write_last_session(dir.path(), kId);
  EXPECT_EQ(read_file(dir.path() / "last-session"), kId);
  EXPECT_FALSE(fs::exists(dir.path() / (std::string(kId) + ".pointer.tmp")));

  struct Case {
    std::string name;
    std::string content;
    bool removed;
  };
  const Case cases[] = {
      {.name = "same id", .content = std::string(kId), .removed = true},
      {.name = "other id", .content = other, .removed = false},
      {.name = "id with line feed", .content = std::string(kId) + "\n", .removed = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path() / "last-session", c.content);
    clear_last_session(dir.path(), session_state_path(dir.path(), kId));
    EXPECT_EQ(fs::exists(dir.path() / "last-session"), !c.removed);
  }
  fs::remove(dir.path() / "last-session");
  // With no pointer file, clearing neither fails nor creates one.
  clear_last_session(dir.path(), session_state_path(dir.path(), kId));  // missing: no change
  EXPECT_FALSE(fs::exists(dir.path() / "last-session"));
}

// Any content counts as started; write_started_marker leaves the marker empty.
TEST(StartedMarkerTest, OnlyTheMarkersExistenceCounts) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  EXPECT_FALSE(session_started(state));
  write_file(session_file(state, "started"), "leftover");
  EXPECT_TRUE(session_started(state));
  ASSERT_TRUE(write_started_marker(state).has_value());
  EXPECT_EQ(read_file(session_file(state, "started")), "");
}

// After the call the soft RLIMIT_NOFILE must equal the hard one.
TEST(OpenFileLimitTest, TheSoftLimitIsRaisedToTheHardLimit) {
  ASSERT_TRUE(raise_open_file_limit().has_value());
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}

}  // namespace
}  // namespace reelhaul
