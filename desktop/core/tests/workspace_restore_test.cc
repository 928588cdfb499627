#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "account/account_file.h"
#include "child_case.h"
#include "i18n/translate.h"
#include "memory_credential_store.h"
#include "planted_entry.h"
#include "scoped_env.h"
#include "scripted_engine.h"
#include "support/language_scope.h"
#include "support/lock_holder.h"
#include "support/session_fixture.h"
#include "temp_dir.h"
#include "workspace/engine.h"
#include "workspace/session_files.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::FixtureSession;
using testing::plant;
using testing::Planted;
using testing::planted_name;
using testing::read_file;
using testing::TempDir;
using testing::test_session_id;
using testing::write_file;
using testing::write_fixture_session;

std::string status_json(std::string_view status, std::uint64_t updated_at) {
  return R"({"film":"Saved Film","recipient":"Saved Recipient","total_bytes":1000,)"
         R"("completed_bytes":400,"status":")" +
         std::string(status) + R"(","refusal":null,"updated_at":)" + std::to_string(updated_at) +
         "}";
}

// Restores the data folder `dir` with the engine stand-in and the credential store given.
Workspace restore_folder(const fs::path& dir, std::shared_ptr<testing::ScriptedEngine> engine,
                         std::shared_ptr<testing::MemoryCredentialStore> credentials) {
  ServiceConfig config;
  config.central_url = "http://127.0.0.1:1";
  config.allow_http = true;
  return restore_workspace(dir, config, Notifier(), std::move(credentials),
                           WorkspaceServices{.engine = std::move(engine)});
}

struct RestoreFixture {
  testing::LanguageScope english{Language::English};
  TempDir dir;
  std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
  std::shared_ptr<testing::MemoryCredentialStore> credentials =
      std::make_shared<testing::MemoryCredentialStore>();

  Workspace restore() { return restore_folder(dir.path(), engine, credentials); }
};

std::vector<std::string> ids_of(const Workspace& ws) {
  std::vector<std::string> ids;
  for (const auto& entry : ws.sessions) ids.push_back(entry.id);
  return ids;
}

TEST(WorkspaceRestoreTest, SessionsAreRestoredWithTheirStatusAndSortedNewestFirst) {
  RestoreFixture f;
  const std::string a = test_session_id(0xa), b = test_session_id(0xb), c = test_session_id(0xc),
                    d = test_session_id(0xd), e = test_session_id(0xe), h = test_session_id(0xf);
  write_fixture_session(f.dir.path(), {.id = a, .status_json = status_json("verifying", 300)});
  write_fixture_session(f.dir.path(), {.id = b, .status_json = status_json("received", 300)});
  write_fixture_session(f.dir.path(), {.id = c,
                                       .film = "Context Film",
                                       .recipient = "  ",
                                       .session_time = 200,
                                       .folder = "/films/c",
                                       .started = true});
  write_fixture_session(f.dir.path(), {.id = d, .session_time = -100});
  write_fixture_session(f.dir.path(),
                        {.id = e, .session_time = 250, .status_json = std::string("{damaged")});
  // Names that are not session files, and a session file that cannot be read.
  const std::string upper = "0000000A-0000-4000-8000-00000000000a";
  write_fixture_session(f.dir.path(), {.id = upper});
  write_file(f.dir.path() / (a + "0.session.json"), "{}");
  write_file(f.dir.path() / "notes.txt", "user file");
  write_file(f.dir.path() / (h + ".session.json"), "not json");
  write_file(f.dir.path() / (h + ".folder"), "/films/h");

  Workspace ws = f.restore();
  EXPECT_EQ(ids_of(ws), (std::vector<std::string>{a, b, e, c, d}));

  struct Expect {
    std::string id;
    SavedTransferStatus status;
    std::optional<std::string> film;
    std::string recipient;
    std::uint64_t updated_at;
  };
  const Expect expected[] = {
      {a, SavedTransferStatus::Paused, "Saved Film", "Saved Recipient", 300},
      {b, SavedTransferStatus::Received, "Saved Film", "Saved Recipient", 300},
      {e, SavedTransferStatus::Paused, std::nullopt, "Cinema Receiver", 250},
      {c, SavedTransferStatus::Paused, "Context Film", "Cinema Receiver", 200},
      {d, SavedTransferStatus::NotStarted, std::nullopt, "Cinema Receiver", 0},
  };
  for (std::size_t i = 0; i < ws.sessions.size(); ++i) {
    const auto& entry = ws.sessions[i];
    SCOPED_TRACE(entry.id);
    EXPECT_EQ(entry.status.status, expected[i].status);
    EXPECT_EQ(entry.status.film, expected[i].film);
    EXPECT_EQ(entry.status.recipient, expected[i].recipient);
    EXPECT_EQ(entry.status.updated_at, expected[i].updated_at);
    EXPECT_FALSE(entry.organization.has_value());
    // Every restored controller holds its session and its lock.
    EXPECT_TRUE(entry.controller.session.has_value());
    EXPECT_TRUE(entry.controller.lock_file.has_value());
    EXPECT_EQ(entry.controller.status_line.empty(), false);
  }
  const TransferController& started = ws.sessions[3].controller;
  EXPECT_EQ(started.options->folder, fs::path("/films/c"));
  EXPECT_TRUE(started.upload_started);
  EXPECT_EQ(started.phase, TransferPhase::Paused);
  EXPECT_EQ(started.options->state, session_state_path(f.dir.path(), c));
  EXPECT_FALSE(started.options->invitation.has_value());
  EXPECT_EQ(ws.sessions[4].controller.phase, TransferPhase::Ready);
  // The received session shows as received on its controller too.
  EXPECT_TRUE(ws.sessions[1].controller.received);

  // Nothing of the unreadable session was touched, and no lock file was made for it.
  EXPECT_EQ(read_file(f.dir.path() / (h + ".session.json")), "not json");
  EXPECT_TRUE(fs::exists(f.dir.path() / (h + ".folder")));
  EXPECT_FALSE(fs::exists(f.dir.path() / (h + ".lock")));
  EXPECT_EQ(read_file(f.dir.path() / "notes.txt"), "user file");
}

TEST(WorkspaceRestoreTest, InitialStateWhenSignedOut) {
  RestoreFixture f;
  testing::ScopedEnv language("LANGUAGE", "de_DE");
  ASSERT_TRUE(write_account_file(f.dir.path(), {.email = "a@b.c", .language = Language::Spanish})
                  .has_value());
  Workspace ws = f.restore();
  EXPECT_EQ(ws.screen, WorkspaceScreen::sign_in());
  // The saved language counts only when signed in.
  EXPECT_EQ(ws.language, Language::German);
  EXPECT_EQ(current_language(), Language::German);
  EXPECT_EQ(ws.facts_retry_delays,
            (std::vector<std::chrono::milliseconds>{
                std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(120)}));
  EXPECT_FALSE(ws.updater);
  EXPECT_EQ(ws.front.update_state, UpdateState::NotConfigured);
  EXPECT_EQ(ws.front.phase, TransferPhase::Idle);
  EXPECT_TRUE(ws.front.source_check);
  EXPECT_EQ(ws.activity_guard->active(), 0u);
  EXPECT_EQ(ws.account->device_label(), "Reelhaul 1.0.5 \u00b7 Linux");
  EXPECT_FALSE(ws.quit_pending);
  EXPECT_TRUE(ws.sessions.empty());
}

TEST(WorkspaceRestoreTest, SignedInStartsOnTheListInTheSavedLanguage) {
  RestoreFixture f;
  testing::ScopedEnv language("LANGUAGE", "de_DE");
  f.credentials->put(std::string(kRefreshTokenKey), "stored-token");
  ASSERT_TRUE(write_account_file(f.dir.path(), {.email = "a@b.c", .language = Language::Spanish})
                  .has_value());
  Workspace ws = f.restore();
  EXPECT_EQ(ws.screen, WorkspaceScreen::list());
  EXPECT_EQ(ws.language, Language::Spanish);
  EXPECT_EQ(current_language(), Language::Spanish);
}

TEST(WorkspaceRestoreTest, AnUpdateConfigurationBuildsTheUpdater) {
  RestoreFixture f;
  ServiceConfig config;
  config.update = UpdateConfig{"https://example.invalid/manifest", "key", "1.0.5"};
  Workspace ws = restore_workspace(f.dir.path(), config, Notifier(), f.credentials,
                                   WorkspaceServices{.engine = f.engine});
  ASSERT_TRUE(ws.updater);
  EXPECT_FALSE(ws.config.update.has_value());
  EXPECT_EQ(ws.front.updater, ws.updater);
}

TEST(WorkspaceRestoreTest, ADataFolderThatIsAFileOrMissingRestoresNothing) {
  RestoreFixture f;
  write_file(f.dir.path() / "file", "user data");
  for (const fs::path& data : {f.dir.path() / "file", f.dir.path() / "missing"}) {
    SCOPED_TRACE(data.string());
    Workspace ws = restore_workspace(data, ServiceConfig{}, Notifier(), f.credentials,
                                     WorkspaceServices{.engine = f.engine});
    EXPECT_TRUE(ws.sessions.empty());
  }
  EXPECT_EQ(read_file(f.dir.path() / "file"), "user data");
}

TEST(WorkspaceRestoreTest, ASessionLockedByAnotherProcessIsListedAndOpensOnceReleased) {
  RestoreFixture f;
  const std::string id = test_session_id(0x42);
  const fs::path state = write_fixture_session(f.dir.path(), {.id = id, .folder = "/films/x"});
  testing::LockHolder holder(state);
  ASSERT_TRUE(holder.locked());

  Workspace ws = f.restore();
  ASSERT_EQ(ws.sessions.size(), 1u);
  EXPECT_EQ(ws.sessions[0].id, id);
  EXPECT_FALSE(ws.sessions[0].controller.session.has_value());
  EXPECT_FALSE(ws.sessions[0].controller.lock_file.has_value());
  EXPECT_EQ(ws.sessions[0].status.status, SavedTransferStatus::NotStarted);

  EXPECT_FALSE(ws.reopen_session(id));
  ASSERT_TRUE(ws.list_notice.has_value());
  EXPECT_EQ(ws.list_notice->tone, NoticeTone::Warning);
  EXPECT_EQ(ws.list_notice->text, translate_current("list.held_elsewhere"));

  ASSERT_TRUE(holder.release());
  ws.list_notice.reset();
  EXPECT_TRUE(ws.reopen_session(id));
  EXPECT_FALSE(ws.list_notice.has_value());
  EXPECT_TRUE(ws.sessions[0].controller.session.has_value());
  EXPECT_EQ(ws.sessions[0].controller.options->folder, fs::path("/films/x"));
  EXPECT_FALSE(ws.reopen_session(test_session_id(0x43)));  // not listed
}

TEST(WorkspaceRestoreTest, ALockFileThatCannotBeOpenedIsShownAsSuchAndNotAsHeldElsewhere) {
  RestoreFixture f;
  const std::string id = test_session_id(0x44);
  const fs::path state = write_fixture_session(f.dir.path(), {.id = id, .folder = "/films/y"});
  const fs::path lock = session_file(state, "lock");
  fs::create_directory(lock);

  Workspace ws = f.restore();
  ASSERT_EQ(ws.sessions.size(), 1u);
  EXPECT_FALSE(ws.sessions[0].controller.session.has_value());
  EXPECT_FALSE(ws.sessions[0].controller.lock_file.has_value());

  EXPECT_FALSE(ws.reopen_session(id));
  EXPECT_EQ(ws.list_notice,
            (Notice{NoticeTone::Error,
                    translate_current("session.open_failed",
                                      {{"reason", lock.string() + ": " + std::strerror(EISDIR)}})}));
  EXPECT_NE(ws.list_notice->text, translate_current("list.held_elsewhere"));
  EXPECT_TRUE(fs::is_directory(lock));  // nothing of the user's was removed

  fs::remove(lock);
  ws.list_notice.reset();
  EXPECT_TRUE(ws.reopen_session(id));
  EXPECT_FALSE(ws.list_notice.has_value());
  EXPECT_TRUE(ws.sessions[0].controller.lock_file.has_value());
}

// One line per restored session: "<id> session=<0|1> status=<status> folder=<folder>", then
// "email=<remembered e-mail or ->".
std::string restore_report(const fs::path& dir) {
  testing::LanguageScope english{Language::English};
  Workspace ws = restore_folder(dir, std::make_shared<testing::ScriptedEngine>(),
                                std::make_shared<testing::MemoryCredentialStore>());
  std::string report;
  for (const auto& entry : ws.sessions) {
    const TransferController& c = entry.controller;
    report += entry.id + " session=" + (c.session ? "1" : "0") +
              " status=" + std::string(saved_transfer_status_text(entry.status.status)) +
              " folder=" + (c.options ? c.options->folder.string() : "-") + "\n";
  }
  report += "email=" + ws.account->displayed_email().value_or("-");
  return report;
}

// Restore runs in a process of its own, which a time or memory limit ends: either would be
// the fault under test, and neither may take the test machine with it.
const bool restore_registered = testing::register_child_work(
    "restore", [](const std::string& dir) { return restore_report(dir); });

// Restore of these small folders takes milliseconds of its own. The limit leaves out the child's
// waits for a processor, so a busy machine does not reach it; a restore that blocks on what it
// opens, or reads without end, still does.
constexpr std::chrono::seconds kRestoreLimit{5};
constexpr std::uint64_t kRestoreMemoryLimit = 64u << 20;

// Each file of the data folder that the program reads, replaced by something that is not a
// file: restore ends at once, treats it like a damaged file of that kind, reads nothing of
// it, and leaves it where it is.
TEST(WorkspaceRestoreTest, SomethingOtherThanAFileInADataFileNeverHoldsRestoreUp) {
  const std::string id = test_session_id(0x51);
  struct Case {
    const char* file;     // the extension of the session's file, or a name in the folder
    std::string expected;  // the restore report
  };
  const std::string listed = id + " session=1 status=paused folder=/films/x\n";
  const Case cases[] = {
      // The session file: the session is not listed.
      {.file = "session.json", .expected = "email=-"},
      // The status file beside a readable session: listed as paused, like a damaged one.
      {.file = "status.json", .expected = listed + "email=-"},
      // The folder file: no folder chosen.
      {.file = "folder", .expected = id + " session=1 status=paused folder=\nemail=-"},
      // The lock file: listed, but its controller cannot hold the session.
      {.file = "lock", .expected = id + " session=0 status=paused folder=-\nemail=-"},
      // The account file: nobody remembered.
      {.file = "account.json", .expected = listed + "email=-"},
  };
  for (const Case& c : cases) {
    for (Planted kind :
         {Planted::Fifo, Planted::Socket, Planted::Directory, Planted::LinkToDevZero}) {
      SCOPED_TRACE(std::string(c.file) + ", " + planted_name(kind));
      RestoreFixture f;
      const fs::path state = write_fixture_session(
          f.dir.path(),
          {.id = id, .status_json = status_json("running", 300), .folder = "/films/x"});
      const fs::path planted = std::string_view(c.file) == "account.json"
                                   ? f.dir.path() / c.file
                                   : session_file(state, c.file);
      plant(planted, kind);
      if (::testing::Test::HasFatalFailure()) return;

      const testing::ChildRun run = testing::run_child_case(
          "restore", f.dir.path().string(), {.time = kRestoreLimit, .memory = kRestoreMemoryLimit});
      EXPECT_TRUE(run.ended) << run.failure << "; took " << run.took.count() << " ms";
      EXPECT_LT(run.memory_growth, kRestoreMemoryLimit);
      EXPECT_EQ(run.report, c.expected);
      // Nothing of the user's was removed.
      EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
    }
  }
}

// The same for the files read after start: the last-session pointer (when a session is
// removed) and the state database (when a folder is chosen).
// Reads the files of the session in the data folder `dir` that are read after start.
const bool read_later_registered =
    testing::register_child_work("read later", [](const std::string& dir) {
      const fs::path state = session_state_path(dir, test_session_id(0x52));
      clear_last_session(dir, state);
      const auto parts = real_engine()->records_parts(state);
      return std::string(parts ? "read" : "refused");
    });

TEST(WorkspaceRestoreTest, SomethingOtherThanAFileIsNeverReadLater) {
  const std::string id = test_session_id(0x52);
  for (Planted kind :
       {Planted::Fifo, Planted::Socket, Planted::Directory, Planted::LinkToDevZero}) {
    SCOPED_TRACE(planted_name(kind));
    TempDir dir;
    const fs::path state = session_state_path(dir.path(), id);
    plant(dir.path() / "last-session", kind);
    plant(state, kind);
    if (::testing::Test::HasFatalFailure()) return;
    const testing::ChildRun run = testing::run_child_case(
        "read later", dir.path().string(), {.time = kRestoreLimit, .memory = kRestoreMemoryLimit});
    EXPECT_TRUE(run.ended) << run.failure << "; took " << run.took.count() << " ms";
    EXPECT_EQ(run.report, "refused");
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "last-session")));
  }
}

TEST(WorkspaceRestoreTest, OpenTransferNeedsAKnownDeliveryAndAnOpenSession) {
  RestoreFixture f;
  f.credentials->put(std::string(kRefreshTokenKey), "stored-token");
  const std::string id = test_session_id(7);
  write_fixture_session(f.dir.path(), {.id = id});
  Workspace ws = f.restore();
  ws.list_notice = Notice{NoticeTone::Info, "old"};
  ws.remove_confirmation = id;
  // Restored sessions are trusted until the first list arrives.
  ws.open_transfer(id);
  EXPECT_EQ(ws.screen, WorkspaceScreen::transfer(id));
  EXPECT_FALSE(ws.list_notice.has_value());
  EXPECT_FALSE(ws.remove_confirmation.has_value());
  // Once the list arrived without it, the screen stays.
  ws.screen = WorkspaceScreen::list();
  ws.deliveries_loaded = true;
  ws.open_transfer(id);
  EXPECT_EQ(ws.screen, WorkspaceScreen::list());
  ws.back_to_list();
  EXPECT_EQ(ws.screen, WorkspaceScreen::list());
}

TEST(KnownDeliveryTest, TrustRule) {
  RestoreFixture f;
  f.credentials->put(std::string(kRefreshTokenKey), "stored-token");
  Workspace ws = f.restore();
  const std::string id = test_session_id(1);
  struct Case {
    std::string name;
    bool listed, created, loaded, fresh, known;
  };
  const Case cases[] = {
      {"listed", true, false, true, true, true},
      {"created in this run", false, true, true, true, true},
      {"lists loaded without it", false, false, true, false, false},
      {"not loaded yet", false, false, false, false, true},
      {"not loaded yet after a sign-in", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.deliveries.clear();
    ws.created_deliveries.clear();
    if (c.listed) ws.deliveries.push_back(Delivery{.id = id});
    if (c.created) ws.created_deliveries.insert(id);
    ws.deliveries_loaded = c.loaded;
    ws.fresh_sign_in = c.fresh;
    EXPECT_EQ(is_known_delivery(ws, id), c.known);
  }
  Workspace signed_out = RestoreFixture().restore();
  signed_out.deliveries.push_back(Delivery{.id = id});
  EXPECT_FALSE(is_known_delivery(signed_out, id));
}

TEST(MatchesFilterTest, OnlyTheFilteredOrganisationPasses) {
  RestoreFixture f;
  Workspace ws = f.restore();
  Authorization authorization;
  authorization.organization.id = "org-1";
  EXPECT_TRUE(matches_filter(ws, authorization));
  ws.organization_filter = "org-1";
  EXPECT_TRUE(matches_filter(ws, authorization));
  ws.organization_filter = "ORG-1";
  EXPECT_FALSE(matches_filter(ws, authorization));
}

}  // namespace
}  // namespace reelhaul
