// A delivery's whole life through the workspace, as the program drives it (commands, the
// folder picker's answer, the poll) with the real upload engine and the fake services: sign
// in, open the delivery, choose the folder, start, progress, pause; a new workspace on the
// same data folder restores the session paused, resumes it, and it is received with the
// storage holding exactly the source.
//
// The crash case runs the same first half in a child process (this test program run again
// with a flag) against the fake services of the parent, kills it with SIGKILL between two
// parts, and finishes in the parent: every part is stored exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_account_api.h"
#include "fake_receiver.h"
#include "memory_credential_store.h"
#include "sample_package.h"
#include "support/session_fixture.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "workspace/poll.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/workspace.h"

extern char** environ;

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::wait_for;

constexpr char kChildFlag[] = "--lifecycle-child";
constexpr char kEmail[] = "ana@example.com";
constexpr char kCode[] = "246810";
constexpr char kAuthorization[] = "auth-lifecycle";
constexpr char kUploadToken[] = "upload-token-lifecycle";
// Several parts of the receiver's smallest size in the picture track, so that the upload
// can be caught between two parts.
constexpr std::size_t kPictureBytes = 3 * (5u << 20) + 12345;
// Generous for a slow, loaded machine; every wait ends as soon as its condition holds.
constexpr auto kLimit = 60s;

// One workspace as the program holds it, driven from the test thread (which stands for the
// Host lock's holders: commands and the publisher's poll).
class Driver {
 public:
  Driver(const fs::path& data_dir, const std::string& central_url,
         std::shared_ptr<CredentialStore> credentials) {
    ServiceConfig config;
    config.central_url = central_url;
    config.allow_http = true;
    ws_ = std::make_unique<Workspace>(
        restore_workspace(data_dir, config, Notifier{}, std::move(credentials)));
  }

  Workspace& ws() { return *ws_; }

  // Polls as the publisher does until `done` holds; false at the limit. The upload runs in
  // this process (its hashing and sending grow with the package), so the limit is its CPU
  // time, which a busy machine stretches along with the work, not the wall clock.
  bool poll_until(const std::function<bool()>& done) {
    return testing::wait_for_work(
        [&] {
          poll_workspace(*ws_);
          return done();
        },
        testing::kWorkLimit);
  }

  bool sign_in() {
    ws_->sign_in(kEmail);
    if (!poll_until([&] { return !ws_->sign_in_busy; })) return false;
    ws_->verify_code(kCode);
    return poll_until([&] {
      return signed_in(*ws_) && !ws_->sign_in_busy && ws_->deliveries_loaded;
    });
  }

  // The Transfer screen's session, or null.
  SessionEntry* shown() { return current_transfer(*ws_); }

  // What the page's "pause" command does.
  void pause() {
    SessionEntry* entry = shown();
    if (entry == nullptr) return;
    TransferController& c = entry->controller;
    if (!c.running || c.stop_requested) return;
    c.pause_flag->store(true);
    c.stop_requested = true;
  }

  // Opens the delivery, chooses the folder and starts; true once the upload runs.
  bool open_choose_and_start(const std::string& id, const fs::path& folder) {
    ws_->open_delivery(id);
    if (!poll_until([&] { return ws_->screen == WorkspaceScreen::transfer(id); })) return false;
    select_folder(shown()->controller, folder);
    ws_->start();
    return shown()->controller.running;
  }

 private:
  std::unique_ptr<Workspace> ws_;
};

// The child's side of the crash test: the first half of the lifecycle, then it polls on
// until it is killed. Exit status 2 when a step failed, 3 when nobody killed it.
int run_child(char** argv) {
  const fs::path data_dir = argv[2];
  const std::string central_url = argv[3];
  const std::string id = argv[4];
  const fs::path folder = argv[5];
  Driver d(data_dir, central_url, std::make_shared<testing::MemoryCredentialStore>());
  if (!d.sign_in()) return 2;
  if (!d.open_choose_and_start(id, folder)) return 2;
  (void)d.poll_until([] { return false; });
  return 3;
}

Json delivery_json(const std::string& id) {
  return Json{{"id", id},
              {"partner", {{"id", "partner-1"}, {"name", "Cinema One"}}},
              {"state", "pending"},
              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
              {"dcp_kind", "feature"}};
}

class WorkspaceLifecycleTest : public ::testing::Test {
 protected:
  WorkspaceLifecycleTest() {
    fs::create_directories(data_);
    services_.storage.start();
    services_.receiver.start();
    services_.receiver.add_delivery(id_, kUploadToken);
    services_.receiver.accept_authorization(kAuthorization, id_, kUploadToken,
                                            BusinessContext{.film = "Film"});
    services_.receiver.edit(id_, [](testing::FakeDelivery& d) {
      d.part_size = 5u << 20;
      d.verifying_polls = 0;
    });
    services_.central.set_grant(id_, Grant{Company{"company-1", "Cinema One", Json(nullptr)},
                                           services_.receiver.url(), kAuthorization,
                                           1'900'000'000});
    api_.set_code(kCode);
    api_.add_delivery(delivery_json(id_));
  }

  fs::path state() const { return session_state_path(data_, id_); }

  std::optional<SavedTransferStatus> saved_status() const {
    auto saved = load_saved_status(state());
    if (!saved || !*saved) return std::nullopt;
    return (**saved).status;
  }

  // The restored session: listed, paused, its controller holding the session.
  void expect_restored_paused(Workspace& ws) {
    ASSERT_EQ(ws.sessions.size(), 1u);
    const SessionEntry& entry = ws.sessions.front();
    EXPECT_EQ(entry.id, id_);
    EXPECT_EQ(entry.status.status, SavedTransferStatus::Paused);
    EXPECT_TRUE(entry.controller.session.has_value());
    EXPECT_TRUE(entry.controller.upload_started);
    EXPECT_EQ(entry.controller.phase, TransferPhase::Paused);
    ASSERT_TRUE(entry.controller.options.has_value());
    EXPECT_EQ(entry.controller.options->folder, folder_);
  }

  // Opens the restored session, resumes it and waits for the receiver's answer.
  void resume_until_received(Driver& d) {
    d.ws().open_transfer(id_);
    ASSERT_EQ(d.ws().screen, WorkspaceScreen::transfer(id_));
    d.ws().start();
    TransferController& c = d.shown()->controller;
    ASSERT_TRUE(c.running) << c.status_line;
    ASSERT_TRUE(d.poll_until([&] { return !c.running; })) << c.status_line;
    EXPECT_TRUE(c.received) << c.status_line;
    EXPECT_EQ(c.phase, TransferPhase::Received);
    EXPECT_EQ(services_.receiver.delivery(id_).state, "received");
    EXPECT_EQ(saved_status(), SavedTransferStatus::Received);
  }

  // Every file of the package is at the storage byte for byte, each part stored `times`.
  void expect_storage_holds_the_source() {
    const testing::FakeDelivery delivery = services_.receiver.delivery(id_);
    ASSERT_EQ(delivery.files.size(), package_.all_paths().size());
    for (const testing::FakeFile& file : delivery.files) {
      SCOPED_TRACE(file.record.path);
      std::ifstream in(folder_ / file.record.path, std::ios::binary);
      std::ostringstream source;
      source << in.rdbuf();
      EXPECT_EQ(services_.storage.file_bytes(id_, file.record.id), source.str());
      const std::uint64_t parts =
          std::max<std::uint64_t>(1, (file.record.size + delivery.part_size - 1) /
                                         delivery.part_size);
      for (std::uint64_t n = 1; n <= parts; ++n) {
        EXPECT_EQ(services_.storage.times_stored(id_, file.record.id, n), 1u) << "part " << n;
      }
    }
  }

  testing::TempDir dir_;
  const fs::path data_ = dir_.path() / "data";
  const fs::path folder_ = dir_.path() / "package";
  const std::string id_ = testing::test_session_id(0x7a11);
  const testing::SamplePackage package_ =
      testing::SamplePackage::write(folder_, {.picture_bytes = kPictureBytes});
  testing::FakeServices services_;
  testing::FakeAccountApi api_{services_.central};
};

TEST_F(WorkspaceLifecycleTest, PausedUploadIsRestoredByANewWorkspaceAndReceived) {
  auto credentials = std::make_shared<testing::MemoryCredentialStore>();
  {
    Driver d(data_, api_.url(), credentials);
    ASSERT_EQ(d.ws().screen, WorkspaceScreen::sign_in());
    ASSERT_TRUE(d.sign_in());
    // The second part's answer waits until the pause is asked for.
    services_.storage.hold_answer_at(2);
    ASSERT_TRUE(d.open_choose_and_start(id_, folder_));
    // Polled meanwhile: the engine waits whenever 16 of its events are queued.
    ASSERT_TRUE(d.poll_until([&] { return services_.storage.wait_until_held(0ms); }));
    TransferController& c = d.shown()->controller;
    ASSERT_TRUE(d.poll_until([&] { return c.sent_bytes > 0; }));
    EXPECT_EQ(c.phase, TransferPhase::Uploading);
    EXPECT_EQ(saved_status(), SavedTransferStatus::Running);
    d.pause();
    services_.storage.release_held();
    ASSERT_TRUE(d.poll_until([&] { return !c.running; })) << c.status_line;
    EXPECT_EQ(c.phase, TransferPhase::Paused) << c.status_line;
    EXPECT_EQ(saved_status(), SavedTransferStatus::Paused);
    EXPECT_EQ(services_.storage.puts_accepted(), 2u);
    EXPECT_NE(services_.receiver.delivery(id_).state, "received");
  }

  // The program starts again: still signed in, the session restored as paused.
  Driver d(data_, api_.url(), credentials);
  EXPECT_EQ(d.ws().screen, WorkspaceScreen::list());
  expect_restored_paused(d.ws());
  ASSERT_TRUE(d.poll_until([&] { return d.ws().deliveries_loaded; }));
  resume_until_received(d);
  expect_storage_holds_the_source();
}

TEST_F(WorkspaceLifecycleTest, UploadKilledBetweenTwoPartsResumesAndStoresEveryPartOnce) {
  // The third part's answer is held until the child is dead: that part is stored, but the
  // child never learns it.
  services_.storage.hold_answer_at(3);
  const fs::path child_log = dir_.path() / "child.log";
  std::vector<std::string> args = {"/proc/self/exe", kChildFlag,   data_.string(),
                                   api_.url(),       id_,          folder_.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, child_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  int status = 0;
  const bool caught = services_.storage.wait_until_held(kLimit) &&
                      wait_for(
                          [&] {
                            return session_started(state()) &&
                                   saved_status() == SavedTransferStatus::Running;
                          },
                          kLimit);
  // The child's end, whatever happened: killed, or already exited on a failed step.
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  services_.storage.release_held();
  ASSERT_TRUE(caught) << "child exit status " << status << "; its log:\n"
                      << [&] {
                           std::ifstream in(child_log);
                           std::ostringstream s;
                           s << in.rdbuf();
                           return s.str();
                         }();
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(services_.storage.puts_accepted(), 3u);
  EXPECT_TRUE(session_started(state()));

  // A new workspace in this process: not signed in (the child's credentials died with it),
  // the session restored as paused.
  Driver d(data_, api_.url(), std::make_shared<testing::MemoryCredentialStore>());
  EXPECT_EQ(d.ws().screen, WorkspaceScreen::sign_in());
  expect_restored_paused(d.ws());
  ASSERT_TRUE(d.sign_in());
  resume_until_received(d);
  expect_storage_holds_the_source();
}

}  // namespace
}  // namespace reelhaul

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == reelhaul::kChildFlag) {
    return reelhaul::run_child(argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
