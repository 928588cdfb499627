#include "shell/closing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_case.h"
#include "shell/commands.h"
#include "shell/model_views.h"
#include "shell/workspace_publisher.h"
#include "support/host_fixture.h"
#include "wait_for.h"
#include "workspace/jobs.h"

namespace reelhaul {
namespace {

using testing::HostFixture;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

TEST(CanExit, IdleProgramMayCloseAndStillNotifies) {
  HostFixture f;
  EXPECT_TRUE(can_exit(f.host()));
  EXPECT_FALSE(f.workspace().quit_pending);
  EXPECT_EQ(f.take_notifications(), 1);
}

TEST(CanExit, RunningTransferIsAskedToPauseForQuitAndTheCloseWaits) {
  HostFixture f;
  TransferController& c = f.show_transfer(kA);
  c.running = true;
  EXPECT_FALSE(can_exit(f.host()));
  EXPECT_TRUE(c.pause_flag->load());
  EXPECT_TRUE(c.stop_requested);
  EXPECT_TRUE(c.stop_for_quit);
  EXPECT_TRUE(f.workspace().quit_pending);
  EXPECT_EQ(f.take_notifications(), 1);
}

TEST(CanExit, OpenPickerRefusesTheCloseWithoutPendingQuit) {
  HostFixture f;
  f.host().dialog_open = true;
  EXPECT_FALSE(can_exit(f.host()));
  EXPECT_FALSE(f.workspace().quit_pending) << "nothing was busy";
  EXPECT_EQ(f.take_notifications(), 1);
}

// Credentials cleared while the store answers late (a sign-out, or a sign-in lost at the
// service) and the program closing at once: the stored token is gone before the program ends.
TEST(FlushBeforeExit, ARemovalAskedBeforeTheCloseReachesTheStore) {
  HostFixture f;
  auto store = std::make_shared<testing::MemoryCredentialStore>();
  ASSERT_TRUE(store->set(kRefreshTokenKey, "stored-token"));
  f.workspace().account =
      load_account("http://127.0.0.1:9", true, "device", store, f.data_dir());
  ASSERT_TRUE(f.workspace().account->current_sign_in_step().get<SignInStep::SignedIn>());
  store->write_delay = std::chrono::milliseconds(300);
  f.workspace().account->clear_credentials_locked();
  EXPECT_TRUE(flush_before_exit(f.host()));
  EXPECT_EQ(store->peek(std::string(kRefreshTokenKey)), std::nullopt);
  EXPECT_EQ(store->remove_calls.load(), 1);
}

// A keyring kept in a file, so that it outlives a program that is killed, with the behaviour of
// its writes chosen for the process that uses it.
class FileKeyring final : public CredentialStore {
 public:
  enum class Writes { Answer, AnswerLate, Fail, Hang };
  FileKeyring(fs::path file, Writes writes) : file_(std::move(file)), writes_(writes) {}

  std::expected<std::optional<std::string>, std::string> get(std::string_view) override {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::optional<std::string>();
    return std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::expected<void, std::string> set(std::string_view, std::string_view value) override {
    if (auto answered = answer(); !answered) return answered;
    testing::write_file(file_, std::string(value));
    return {};
  }
  std::expected<void, std::string> remove(std::string_view) override {
    ++removals_asked;
    if (auto answered = answer(); !answered) return answered;
    std::error_code ec;
    fs::remove(file_, ec);
    return {};
  }

  std::atomic<int> removals_asked{0};

 private:
  std::expected<void, std::string> answer() const {
    switch (writes_) {
      case Writes::Answer:
        return {};
      case Writes::AnswerLate:
        std::this_thread::sleep_for(1s);
        return {};
      case Writes::Fail:
        return std::unexpected(std::string("the keyring is locked"));
      case Writes::Hang:
        for (;;) std::this_thread::sleep_for(1h);
    }
    return {};
  }

  fs::path file_;
  Writes writes_;
};

// How the program that signs out ends.
enum class End {
  Close,          // the window closes once the keyring has the removal
  Kill,           // killed right after the sign-out shows
  KillBeforeJob,  // killed before the sign-out's job has run at all
};

// In a child: the program as it runs, signed in from the keyring, signs out through the page's
// command and ends as `end` says. The workspace is never destroyed, as in the program. Reports
// "shown" once the command has returned (the sign-out may be shown from then on), with
// whether the sign-out was kept on disk by then; then, for a close, "closed".
std::string sign_out_and_end(const std::string& argument) {
  const fs::path dir = argument.substr(2);
  const auto writes = static_cast<FileKeyring::Writes>(argument[0] - '0');
  const auto end = static_cast<End>(argument[1] - '0');
  static std::vector<StartedJob> recorded;
  if (end == End::KillBeforeJob) record_job_starts_for_testing(&recorded);
  auto keyring = std::make_shared<FileKeyring>(dir / "keyring", writes);
  static NotifyChannel channel = NotifyChannel::create();
  // Kept for the rest of the process, as the program keeps its host.
  static Host* const host = new Host(
      restore_workspace(dir / "data", testing::test_config(), Notifier(), keyring), channel.sender);
  testing::FakeToolkit toolkit;
  testing::FakeViewSource views;
  if (!signed_in(*host->lock())) return "not signed in at start";
  (void)dispatch_command(*host, toolkit, views, "sign_out", Json::object());
  // "marked": the next start is signed out whatever happens from here. The mark is on disk, or
  // the keyring's removal is already made: the writer's thread takes the mark away only after
  // the keyring has answered, which on a busy machine can come before this look.
  const bool marked =
      fs::exists(dir / "data" / kVoidTokenMarkName) || !fs::exists(dir / "keyring");
  testing::child_report(marked ? "shown marked;" : "shown unmarked;");
  if (end != End::Close) {
    testing::wait_for_parent();
    return "not killed";
  }
  // The window closes while the keyring has the removal.
  if (!testing::wait_for([&] { return keyring->removals_asked.load() > 0; }, 30s)) {
    return "the removal never reached the keyring";
  }
  (void)can_exit(*host);
  (void)flush_before_exit(*host);
  return "closed";
}

const bool sign_out_registered = testing::register_child_work("sign-out", sign_out_and_end);

// A sign-out, then the program ends while the keyring answers, answers late, fails or does not
// answer: the closing path ends within its bound, the mark of the void token is on disk before
// the sign-out can be shown, and the next start is signed out and removes the token.
TEST(SignOutAndExit, TheProgramEndsInTimeAndTheNextStartIsSignedOut) {
  using Writes = FileKeyring::Writes;
  struct Case {
    const char* name;
    Writes writes;
    End end;
  };
  const Case cases[] = {
      {.name = "keyring answers, window closed", .writes = Writes::Answer, .end = End::Close},
      {.name = "keyring answers late, window closed",
       .writes = Writes::AnswerLate,
       .end = End::Close},
      {.name = "keyring fails, window closed", .writes = Writes::Fail, .end = End::Close},
      {.name = "keyring does not answer, window closed", .writes = Writes::Hang, .end = End::Close},
      {.name = "keyring does not answer, killed", .writes = Writes::Hang, .end = End::Kill},
      {.name = "killed before the sign-out's job ran",
       .writes = Writes::Answer,
       .end = End::KillBeforeJob},
  };
  ASSERT_TRUE(sign_out_registered);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::create_directories(dir / "data");
    testing::write_file(dir / "keyring", "ana-refresh-token");
    const std::string argument =
        std::string(1, static_cast<char>('0' + static_cast<int>(c.writes))) +
        static_cast<char>('0' + static_cast<int>(c.end)) + dir.path().string();
    {
      testing::ChildProcess child("sign-out", argument);
      ASSERT_TRUE(child.wait_for_report("shown", 60s)) << child.report();
      if (c.end == End::Close) {
        // The closing path waits for the keyring at most its bound; with room for a busy
        // machine, below a keyring's own time-out (25 s) and far below for ever.
        const testing::ChildRun run = child.finish({.time = kStoreWaitLimit + 12s});
        EXPECT_TRUE(run.ended) << run.failure << ": " << run.report;
        EXPECT_EQ(run.report, "shown marked;closed");
      } else {
        EXPECT_EQ(child.report(), "shown marked;");
      }  // killed (SIGKILL) here
    }

    // The next start, with a keyring that answers.
    auto keyring = std::make_shared<FileKeyring>(dir / "keyring", FileKeyring::Writes::Answer);
    Workspace next = restore_workspace(dir / "data", testing::test_config(), Notifier(), keyring);
    EXPECT_FALSE(signed_in(next));
    EXPECT_EQ(next.screen.kind, ScreenKind::SignIn);
    EXPECT_TRUE(next.account->flush_credentials(30s));
    EXPECT_FALSE(fs::exists(dir / "keyring")) << "the token ended by the sign-out is still stored";
    EXPECT_FALSE(fs::exists(dir / "data" / kVoidTokenMarkName));
  }
}

TEST(ApplyFolder, OnlyTheTransferStillShownReceivesTheFolder) {
  struct Case {
    const char* name;
    PickerScreen remembered;
    WorkspaceScreen shown;
    bool listed;  // the shown transfer has an entry
    bool applied;
  };
  const Case cases[] = {
      {.name = "same transfer",
       .remembered = {ScreenKind::Transfer, kA},
       .shown = WorkspaceScreen::transfer(kA),
       .listed = true,
       .applied = true},
      {.name = "back to the list since",
       .remembered = {ScreenKind::Transfer, kA},
       .shown = WorkspaceScreen::list(),
       .listed = true,
       .applied = false},
      {.name = "another transfer since",
       .remembered = {ScreenKind::Transfer, kA},
       .shown = WorkspaceScreen::transfer(kB),
       .listed = true,
       .applied = false},
      {.name = "a transfer without entry",
       .remembered = {ScreenKind::Transfer, kA},
       .shown = WorkspaceScreen::transfer(kA),
       .listed = false,
       .applied = false},
      {.name = "an authorization has no transfer",
       .remembered = {ScreenKind::Authorization, kA},
       .shown = WorkspaceScreen::authorization(kA),
       .listed = true,
       .applied = false},
      {.name = "the list has no transfer",
       .remembered = {ScreenKind::List, ""},
       .shown = WorkspaceScreen::list(),
       .listed = true,
       .applied = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    if (c.listed) f.show_transfer(kA);
    f.show_transfer(kB);
    f.workspace().screen = c.shown;
    EXPECT_EQ(apply_folder_if_current(f.workspace(), c.remembered, f.data_dir()), c.applied);
  }
}

TEST(ApplyFolder, TheFolderReachesTheTransferShown) {
  HostFixture f;
  TransferController& c = f.show_transfer(kA);
  const std::filesystem::path folder = f.data_dir() / "My DCP";
  EXPECT_TRUE(apply_folder_if_current(f.workspace(), {ScreenKind::Transfer, kA}, folder));
  ASSERT_TRUE(c.options);
  EXPECT_EQ(c.options->folder, folder);
}

TEST(FolderPicker, OpensInTheFolderLastChosenForTheTransferShown) {
  HostFixture f;
  TransferController& a = f.show_transfer(kA);
  (void)f.dispatch("choose_folder", Json::object());
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{"picker:Choose the DCP folder"}))
      << "nothing chosen yet: the toolkit's home folder";
  f.toolkit().take_picker()(f.data_dir() / "first");
  ASSERT_EQ(a.options->folder, f.data_dir() / "first");

  f.toolkit().clear_calls();
  (void)f.dispatch("choose_folder", Json::object());
  EXPECT_EQ(f.toolkit().calls(),
            (std::vector<std::string>{"picker:Choose the DCP folder in " +
                                      (f.data_dir() / "first").string()}));
  f.toolkit().take_picker()(std::nullopt);

  // Another transfer's folder is not this one's.
  f.show_transfer(kB);
  f.toolkit().clear_calls();
  (void)f.dispatch("choose_folder", Json::object());
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{"picker:Choose the DCP folder"}));
  f.toolkit().take_picker()(std::nullopt);
}

TEST(FolderPicker, AnswerForAScreenNoLongerShownIsDroppedButNotified) {
  HostFixture f;
  TransferController& a = f.show_transfer(kA);
  (void)f.dispatch("choose_folder", Json::object());
  auto answer = f.toolkit().take_picker();
  ASSERT_TRUE(answer);
  f.show_transfer(kB);  // the user switched to another transfer meanwhile
  answer(f.data_dir() / "package");
  EXPECT_TRUE(a.options->folder.empty());
  EXPECT_TRUE(f.workspace().sessions.back().controller.options->folder.empty());
  EXPECT_FALSE(f.host().dialog_open.load());
  EXPECT_EQ(f.take_notifications(), 1);
}

TEST(OpenLinks, OnlyLinksOfTheProgramsSchemeReachTheWorkspaceThenTheWindowComesForward) {
  HostFixture f;
  open_deep_links(f.host(), f.toolkit(),
                  {"https://reelhaul.example/delivery/0f8fad5b-d9cb-469f-a165-70867728950e",
                   "REELHAUL://delivery/7c9e6679-7425-40de-944b-e07fc1f90ae7",
                   "reelhaul://delivery/0f8fad5b-d9cb-469f-a165-70867728950e"});
  // Signed out: the delivery of the one link of the scheme waits for the sign-in.
  EXPECT_EQ(f.workspace().pending_delivery, kA);
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{"focus"}));
  EXPECT_EQ(f.take_notifications(), 1);

  open_deep_links(f.host(), f.toolkit(), {});
  EXPECT_EQ(f.workspace().pending_delivery, kA);
  EXPECT_EQ(f.take_notifications(), 1);
}

// The publisher's tick ends a pending quit by closing the window once nothing is busy and no
// picker is open; never before.
TEST(PublisherTick, ClosesTheWindowOnlyOnceNothingIsBusyAndNoPickerIsOpen) {
  HostFixture f;
  TransferController& c = f.show_transfer(kA);
  c.running = true;
  ASSERT_FALSE(can_exit(f.host()));
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), f.shared_views(), outbox);

  publisher.tick();
  f.toolkit().run_posted();
  EXPECT_TRUE(f.toolkit().calls().empty()) << "the transfer still runs";

  c.running = false;  // the transfer has stopped
  f.host().dialog_open = true;
  publisher.tick();
  f.toolkit().run_posted();
  EXPECT_TRUE(f.toolkit().calls().empty()) << "the picker is open";

  f.host().dialog_open = false;
  publisher.tick();
  f.toolkit().run_posted();
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{"close"}));
  EXPECT_TRUE(can_exit(f.host())) << "the close that follows passes the guard";
}

TEST(PublisherTick, NoQuitPendingNeverCloses) {
  HostFixture f;
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), f.shared_views(), outbox);
  publisher.tick();
  f.toolkit().run_posted();
  EXPECT_TRUE(f.toolkit().calls().empty());
}

TEST(Publisher, SendsTheArtworkOnlyWhenItsImagesChangedAndTheTitleOnlyWhenItChanged) {
  HostFixture f;
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), f.shared_views(), outbox);
  auto publish = [&] {
    publisher.publish();
    f.toolkit().run_posted();
  };
  publish();
  publish();
  f.views().fingerprint = 2;
  f.views().title = "Cinéma Le Lux";
  publish();
  publish();
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{
                                     "title:Reelhaul",
                                     "emit:artwork:{\"generation\":1}",
                                     "emit:view:{\"screen\":0,\"built\":1}",
                                     "emit:view:{\"screen\":0,\"built\":2}",
                                     "title:Cinéma Le Lux",
                                     "emit:artwork:{\"generation\":2}",
                                     "emit:view:{\"screen\":0,\"built\":3}",
                                     "emit:view:{\"screen\":0,\"built\":4}",
                                 }));
  EXPECT_EQ(f.views().artworks_built, 2);
  EXPECT_EQ(f.take_notifications(), 0) << "publishing changes nothing";
}

// A publication whose View (title and text) is the one last handed to the page, with no new
// images, is not sent again; the throttle's rhythm is untouched, only the sending is skipped.
TEST(Publisher, AViewIdenticalToTheLastOneIsNotSentAgain) {
  HostFixture f;
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), f.shared_views(), outbox);
  auto publish = [&] {
    publisher.publish();
    f.toolkit().run_posted();
  };
  f.views().json = "{\"v\":1}";
  publish();
  publish();  // the same View: nothing sent
  f.views().fingerprint = 2;
  publish();  // new images: sent with the View they go with
  f.views().title = "Cin\u00e9ma Le Lux";
  publish();  // only the title changed
  publish();
  f.views().json = "{\"v\":2}";
  publish();
  publish();
  f.views().json = "{\"v\":1}";
  publish();  // back to an earlier View: it differs from the last one sent
  EXPECT_EQ(f.toolkit().calls(), (std::vector<std::string>{
                                     "title:Reelhaul",
                                     "emit:artwork:{\"generation\":1}",
                                     "emit:view:{\"v\":1}",
                                     "emit:artwork:{\"generation\":2}",
                                     "emit:view:{\"v\":1}",
                                     "title:Cin\u00e9ma Le Lux",
                                     "emit:view:{\"v\":1}",
                                     "emit:view:{\"v\":2}",
                                     "emit:view:{\"v\":1}",
                                 }));
  EXPECT_EQ(f.views().views_built, 8) << "every publication still reads the View";
}

// Each View handed over is numbered; after the first it carries its changes against the View
// handed over before it (which the toolkit sends when the page holds that one), and it is
// written as ASCII before it leaves the publisher thread.
TEST(Publisher, EachViewCarriesItsChangesAgainstTheOneBefore) {
  HostFixture f;
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), f.shared_views(), outbox);
  struct Step {
    const char* json;
    int fingerprint;
    const char* whole;  // as handed over; null when nothing is
    std::optional<std::uint64_t> base;
    const char* changes;
  } steps[] = {
      {.json = R"({"rows":[1,2]})", .fingerprint = 1, .whole = R"({"rows":[1,2]})", .base = {}, .changes = ""},
      {.json = R"({"rows":[1,2]})", .fingerprint = 1, .whole = nullptr, .base = {}, .changes = ""},
      {.json = "{\"rows\":[1,2,\"\xc3\xa9\"]}", .fingerprint = 1, .whole = R"({"rows":[1,2,"\u00e9"]})", .base = 1,
       .changes = R"({"view":{"rows":null},"lists":{"rows":[[0,2],{"add":["\u00e9"]}]}})"},
      // New images with the same View: sent again, changing nothing.
      {.json = R"({"rows":[1,2,"\u00e9"]})", .fingerprint = 2, .whole = R"({"rows":[1,2,"\u00e9"]})", .base = 2,
       .changes = R"({"view":{"rows":null},"lists":{"rows":[[0,3]]}})"},
      {.json = "not an object", .fingerprint = 2, .whole = "not an object", .base = {}, .changes = ""},
      {.json = R"({"rows":[2]})", .fingerprint = 2, .whole = R"({"rows":[2]})", .base = {}, .changes = ""},
      {.json = R"({"rows":[2],"n":1})", .fingerprint = 2, .whole = R"({"rows":[2],"n":1})", .base = 5,
       .changes = R"({"view":{"rows":null,"n":1},"lists":{"rows":[[0,1]]}})"},
  };
  std::uint64_t number = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.json);
    f.views().json = step.json;
    f.views().fingerprint = step.fingerprint;
    const std::size_t before = f.toolkit().revisions().size();
    publisher.publish();
    f.toolkit().run_posted();
    const auto revisions = f.toolkit().revisions();
    if (!step.whole) {
      EXPECT_EQ(revisions.size(), before);
      continue;
    }
    ASSERT_EQ(revisions.size(), before + 1);
    const Revision& r = revisions.back();
    EXPECT_EQ(r.number, ++number);
    EXPECT_EQ(*r.whole, step.whole);
    EXPECT_EQ(r.base, step.base);
    EXPECT_EQ(r.changes, step.changes);
  }
}

// The program's own View source: with nothing changed in the workspace, the second
// publication sends nothing; a change of the workspace is sent.
TEST(Publisher, TheProgramsViewsAreSentOnlyWhenTheWorkspaceChanged) {
  HostFixture f;
  auto outbox = PublicationOutbox::create(f.shared_toolkit());
  WorkspacePublisher publisher(f.shared_host(), model_view_source(), outbox);
  auto views_sent = [&] {
    publisher.publish();
    f.toolkit().run_posted();
    int n = 0;
    for (const std::string& call : f.toolkit().calls()) n += call.starts_with("emit:view:") ? 1 : 0;
    return n;
  };
  EXPECT_EQ(views_sent(), 1);
  EXPECT_EQ(views_sent(), 1);
  f.workspace().sign_in_error = "Wrong code";
  EXPECT_EQ(views_sent(), 2);
  EXPECT_NE(f.toolkit().calls().back().find("Wrong code"), std::string::npos);
  EXPECT_EQ(views_sent(), 2);
}

}  // namespace
}  // namespace reelhaul
