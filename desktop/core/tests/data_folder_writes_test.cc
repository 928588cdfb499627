// Every file the program writes in its data folder, with a symbolic link planted where the file
// goes or where its temporary file goes: the write may fail, but what the link points to is
// never written, truncated, created or given another mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "account/account_file.h"
#include "journal/journal.h"
#include "lib/atomic_file.h"
#include "temp_dir.h"
#include "transfer/receiver_session.h"
#include "transfer/state_db.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Fixed session id from which every written file name and the session state path are built.
constexpr std::string_view kId = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b";

// Returns the permission and special bits of what the path resolves to; stat follows links. A
// failed stat fails the test and returns the bits of a zeroed struct.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

struct Writer {
  const char* name;
  std::string file;                 // the file written, in the data folder
  // Left empty for the lock file and the databases, which are written in place.
  std::optional<std::string> temp;  // its temporary file, when it has one
  std::function<void(const fs::path& data, const fs::path& state)> write;
};

std::vector<Writer> writers() {
  const std::string id(kId);
  SavedStatus status;
  status.recipient = "R";
  status.total_bytes = 10;
  // Differs from the progress status only in being Received, so saving a finished transfer is
  // exercised separately from saving progress.
  SavedStatus final_status = status;
  final_status.status = SavedTransferStatus::Received;
  return {
      {.name = "last-session pointer",
       .file = "last-session",
       .temp = id + ".pointer.tmp",
       .write = [id](const fs::path& data, const fs::path&) { write_last_session(data, id); }},
      {.name = "started marker",
       .file = id + ".started",
       .temp = id + ".started.tmp",
       .write = [](const fs::path&, const fs::path& state) { (void)write_started_marker(state); }},
      {.name = "folder file",
       .file = id + ".folder",
       .temp = id + ".folder.tmp",
       .write = [](const fs::path&,
                   const fs::path& state) { (void)write_session_folder(state, "/films/one"); }},
      {.name = "status file (progress)",
       .file = id + ".status.json",
       .temp = id + ".status.json.tmp",
       .write = [status](const fs::path&,
                         const fs::path& state) { (void)save_saved_status(state, status); }},
      {.name = "status file (final)",
       .file = id + ".status.json",
       .temp = id + ".status.json.tmp",
       .write = [final_status](
                    const fs::path&,
                    const fs::path& state) { (void)save_saved_status(state, final_status); }},
      {.name = "lock file",
       .file = id + ".lock",
       .temp = std::nullopt,
       .write = [](const fs::path&, const fs::path& state) { (void)lock_session(state); }},
      {.name = "account file",
       .file = "account.json",
       .temp = "account.json.tmp",
       .write =
           [](const fs::path& data, const fs::path&) {
             (void)write_account_file(data, {.email = "a@b.c", .language = std::nullopt});
           }},
      {.name = "engine's state database",
       .file = id + ".sqlite",
       .temp = std::nullopt,
       .write =
           [](const fs::path& data, const fs::path& state) {
             (void)open_state_db(state, "https://receiver.example", "delivery", data);
           }},
      {.name = "engine's journal",
       .file = id + ".journal.sqlite",
       .temp = std::nullopt,
       .write = [](const fs::path& data,
                   const fs::path& state) { (void)open_journal(state, data); }},
      {.name = "engine's session file",
       .file = id + ".session.json",
       .temp = id + ".session.json.tmp",
       .write =
           [](const fs::path&, const fs::path& state) {
             (void)write_file_atomically(session_file_path(state), "{}");
           }},
  };
}

TEST(DataFolderWrites, ALinkPlantedAtAFileOrItsTemporaryFileIsNeverWrittenThrough) {
  for (const Writer& w : writers()) {
    // The final name is always a place to plant the link; the temporary name is added only for
    // writers that use one.
    std::vector<std::string> places{w.file};
    if (w.temp) places.push_back(*w.temp);
    for (const std::string& place : places) {
      for (const bool dangling : {false, true}) {
        SCOPED_TRACE(std::string(w.name) + ", link at " + place +
                     (dangling ? " to a missing file" : " to a file"));
        TempDir dir;
        const fs::path data = dir / "data";
        const fs::path outside = dir / "outside";
        fs::create_directories(data);
        fs::create_directories(outside);
        const fs::path victim = outside / "victim";
        // Only the link-to-a-file case has a victim; in the dangling case its absence is itself
        // checked afterwards.
        if (!dangling) {
          write_file(victim, "keep");
          // A known mode lets the test notice a chmod made through the link.
          ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
        }
        fs::create_symlink(victim, data / place);

        // The writer's own result is discarded: failing is allowed, writing through the link is
        // not.
        w.write(data, session_state_path(data, kId));

        if (dangling) {
          // symlink_status on the victim's own path catches the dangling link having led to a file
          // being created there.
          EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
        } else {
          EXPECT_EQ(read_file(victim), "keep");
          // The mode is unchanged, so no chmod or fchmod reached the victim through the link.
          EXPECT_EQ(mode_of(victim), 0644u);
        }
        // A file written through a temporary file replaces a link in its place, and never
        // becomes the link planted at the temporary file.
        if (w.temp) {
          EXPECT_FALSE(fs::is_symlink(fs::symlink_status(data / w.file)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace reelhaul
