// Every file the program reads in its data folder, with a symbolic link planted in its place:
// what the link points to is never read, however well-formed it is. A reader that reports
// errors names the file it refused; the others read it as missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "account/account_file.h"
#include "journal/journal.h"
#include "temp_dir.h"
#include "transfer/receiver_session.h"
#include "transfer/saved_status.h"
#include "transfer/state_db.h"
#include "workspace/engine.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A fixed session id; the reader file names are built from it, and session_state_path derives from
// it the state path each reader is given.
constexpr std::string_view kId = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b";

// What a reader made of the file: the error it reported, or what it read ("" for nothing).
using Outcome = Result<std::string>;

// Maps any reader's Result to an Outcome: its error if it failed, otherwise the text passed as
// read, so readers of different result types can be checked alike.
template <typename T>
Outcome error_or(const Result<T>& r, std::string read) {
  if (!r) return std::unexpected(r.error());
  return read;
}

struct Reader {
  const char* name;
  std::string file;     // in the data folder
  std::string content;  // a good file of its kind, where the link points
  // Given the data folder and the session state path within it, returns what was read or the error
  // reported.
  std::function<Outcome(const fs::path& data, const fs::path& state)> read;
  // When false, the reader has no error channel, and the test expects it to treat the linked file
  // as missing and yield an empty string.
  bool reports_errors;
};

// Builds one entry per read path; the good contents carry "Taken", the id or an email, so a read
// that followed the link would put that text in the outcome.
std::vector<Reader> readers() {
  const std::string id(kId);
  SavedSession session;
  session.central_url = "https://central.example";
  session.receiver_url = "https://receiver.example";
  session.company.name = "Taken";
  SavedStatus status;
  status.recipient = "Taken";
  return {
      {.name = "engine's session file",
       .file = id + ".session.json",
       .content = saved_session_json(session),
       .read =
           [](const fs::path&, const fs::path& state) {
             auto r = load_saved_session(state);
             // The company name is taken only when the load succeeded; a load through the link
             // would show "Taken".
             return error_or(r, r ? r->company.name : "");
           },
       .reports_errors = true},
      {.name = "engine's state database",
       .file = id + ".sqlite",
       .content = "",
       .read =
           [](const fs::path& data, const fs::path& state) {
             // With an empty target or a dangling link, success yields the fixed word "opened",
             // which the test counts as reading through the link.
             return error_or(open_state_db(state, "https://receiver.example", "d", data), "opened");
           },
       .reports_errors = true},
      {.name = "engine's journal",
       .file = id + ".journal.sqlite",
       .content = "",
       .read = [](const fs::path& data,
                  const fs::path& state) { return error_or(open_journal(state, data), "opened"); },
       .reports_errors = true},
      {.name = "state database, asked whether parts are recorded",
       .file = id + ".sqlite",
       .content = "",
       .read =
           [](const fs::path&, const fs::path& state) {
             // Reaches the same .sqlite file as the state database entry, through the engine's
             // question about recorded parts.
             return error_or(real_engine()->records_parts(state), "opened");
           },
       .reports_errors = true},
      {.name = "status file",
       .file = id + ".status.json",
       .content = encode_saved_status(status),
       .read =
           [](const fs::path&, const fs::path& state) {
             auto r = load_saved_status(state);
             // The loaded value is itself optional; the recipient is used only when a status was
             // actually present.
             return error_or(r, r && *r ? (*r)->recipient : "");
           },
       .reports_errors = true},
      {.name = "lock file",
       .file = id + ".lock",
       .content = "",
       .read = [](const fs::path&,
                  const fs::path& state) { return error_or(lock_session(state), "locked"); },
       .reports_errors = true},
      {.name = "account file",
       .file = "account.json",
       .content = account_file_text({.email = "taken@example.com", .language = std::nullopt}),
       .read = [](const fs::path& data,
                  const fs::path&) { return Outcome(read_account_file(data).email.value_or("")); },
       .reports_errors = false},
      {.name = "folder file",
       .file = id + ".folder",
       .content = "/films/taken",
       .read = [](const fs::path&,
                  const fs::path& state) { return Outcome(read_session_folder(state)); },
       .reports_errors = false},
      {.name = "last-session pointer",
       .file = "last-session",
       .content = id,
       // Read to learn whether it names this session, and removed only when it does.
       .read =
           [](const fs::path& data, const fs::path& state) {
             // clear_last_session removes the pointer only when it names this session, so the link
             // is gone only if its target was read; a link still in place gives an empty outcome.
             clear_last_session(data, state);
             return Outcome(fs::is_symlink(fs::symlink_status(data / "last-session")) ? ""
                                                                                      : "read");
           },
       .reports_errors = false},
  };
}

// Each reader is run twice, once with a link to a good file outside the data folder and once with
// a dangling link, each time in a fresh folder.
TEST(DataFolderReads, ALinkPlantedAtAFileIsRefusedAndTheRefusalNamesTheFile) {
  for (const Reader& r : readers()) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (dangling ? ", dangling link" : ", link to a file"));
      TempDir dir;
      const fs::path data = dir / "data";
      fs::create_directories(data);
      fs::create_directories(dir / "outside");
      const fs::path target = dir / "outside/target";
      if (!dangling) write_file(target, r.content);
      // The link takes the reader's file name inside the data folder and points outside it; in the
      // dangling case the target is never created.
      fs::create_symlink(target, data / r.file);

      const Outcome outcome = r.read(data, session_state_path(data, kId));

      if (r.reports_errors) {
        ASSERT_FALSE(outcome.has_value()) << "read through the link: " << *outcome;
        const std::string text = outcome.error().full();
        EXPECT_NE(text.find(r.file), std::string::npos) << text;
        // Accepts either refusal wording: the system's message for a link, or the reader's own
        // message for a file that is not regular.
        EXPECT_TRUE(text.find("Is a symbolic link") != std::string::npos ||
                    text.find("is not a regular file") != std::string::npos)
            << text;
      } else {
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, "");
      }
      // Refusing must not delete or replace the planted link.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data / r.file))) << "left where it was";
      // The target keeps its content, so refusing did not write through the link either.
      if (!dangling) EXPECT_EQ(testing::read_file(target), r.content);
    }
  }
}

// A file that is there but cannot be understood is named in the error, so that whoever reads
// the message knows which file to look at.
TEST(DataFolderReads, AFileThatCannotBeParsedIsNamed) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  struct Case {
    const char* name;
    fs::path file;
    std::function<Outcome()> read;
  };
  const Case cases[] = {
      {.name = "engine's session file",
       .file = session_file(state, "session.json"),
       .read = [&] { return error_or(load_saved_session(state), ""); }},
      {.name = "status file",
       .file = status_file_path(state),
       .read = [&] { return error_or(load_saved_status(state), ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file is written directly, with no link, so only parsing can fail.
    write_file(c.file, "not json");
    const Outcome outcome = c.read();
    ASSERT_FALSE(outcome.has_value());
    // The message must begin with the file's full path followed by ": " and the reason.
    EXPECT_TRUE(outcome.error().full().starts_with("Cannot read " + c.file.string() + ": "))
        << outcome.error().full();
  }
}

}  // namespace
}  // namespace reelhaul
