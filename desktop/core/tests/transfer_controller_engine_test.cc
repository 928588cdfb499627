// Transfer controllers driving the real upload engine against the fake services.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_receiver.h"
#include "i18n/translate.h"
#include "sample_package.h"
#include "support/language_scope.h"
#include "support/session_fixture.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/transfer_controller.h"
#include "workspace/upload_progress.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::wait_for;

constexpr char kAuthorization[] = "auth-1";
constexpr char kToken[] = "token-1";

struct EngineFixture {
  testing::LanguageScope english{Language::English};
  testing::TempDir dir;
  testing::FakeServices services;
  const std::string id = testing::test_session_id(0x51);
  fs::path data = dir.path() / "data";
  fs::path big_folder = dir.path() / "big";
  fs::path small_folder = dir.path() / "small";
  TransferController c;

  EngineFixture() {
    fs::create_directories(data);
    testing::SamplePackage::write(big_folder, {.picture_bytes = 200000});
    testing::SamplePackage::write(small_folder);
    services.start();
    services.receiver.add_delivery(id, kToken);
    services.receiver.accept_authorization(kAuthorization, id, kToken,
                                           BusinessContext{.film = "Film"});
    c = new_transfer_controller(
        data, ServiceConfig{.central_url = services.central.url(), .allow_http = true}, Notifier(),
        std::make_shared<ActivityGuard>(), nullptr);
    // The session as an opened delivery leaves it: options with the invitation and its grant,
    // the lock, and the receiver's summary.
    const fs::path state = session_state_path(data, id);
    auto lock = lock_session(state);
    if (!lock) std::abort();
    c.lock_file = std::move(*lock);
    c.options = build_transfer_options(c, state, "", id);
    c.options->grant = Grant{Company{"c1", "Cinema One", Json(nullptr)}, services.receiver.url(),
                             kAuthorization, 0};
    c.session = testing::fixture_summary({.id = id, .film = "Film"});
    c.phase = TransferPhase::Ready;
  }

  // Runs one transfer to its end, applying the events as the poll does.
  bool run_once() {
    start_transfer(c);
    if (!c.running) return false;
    bool ended = false;
    bool ok = false;
    (void)wait_for(
        [&] {
          while (auto event = c.events.receiver.try_receive()) {
            if (auto* upload = std::get_if<ControllerEvent::Upload>(&event->value)) {
              apply_upload_event(c, std::move(upload->event));
            } else if (const auto* end = event->get<ControllerEvent::TransferEnded>()) {
              c.running = false;
              c.stop_requested = false;
              ended = true;
              ok = end->ok;
            }
          }
          return ended;
        },
        std::chrono::seconds(60));
    save_status_if_changed(c);
    return ended && ok;
  }
};

TEST(TransferControllerEngineTest, AFolderRefusedAsTooLargeCanBeReplacedBeforeTheUpload) {
  EngineFixture f;
  f.services.receiver.edit(f.id, [](testing::FakeDelivery& d) {
    d.max_bytes = 100000;
    d.verifying_polls = 0;
  });
  select_folder(f.c, f.big_folder);
  ASSERT_EQ(f.c.options->folder, f.big_folder);
  EXPECT_FALSE(f.run_once());
  EXPECT_TRUE(f.c.refused_too_large);
  EXPECT_EQ(f.c.phase, TransferPhase::Stopped);
  EXPECT_TRUE(f.services.receiver.delivery(f.id).files.empty());
  // The engine pinned the big folder in its state database before the refusal.
  const fs::path state = f.c.options->state;
  ASSERT_TRUE(fs::exists(state));

  select_folder(f.c, f.small_folder);
  EXPECT_FALSE(f.c.refused_too_large);
  EXPECT_FALSE(fs::exists(state));
  EXPECT_TRUE(fs::exists(session_file(state, "session.json")));
  EXPECT_TRUE(fs::exists(session_file(state, "lock")));
  ASSERT_TRUE(f.run_once()) << f.c.status_line;
  EXPECT_TRUE(f.c.received);
  EXPECT_EQ(f.services.receiver.delivery(f.id).state, "received");
  auto saved = load_saved_status(state);
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->status, SavedTransferStatus::Received);
  // The user's folders are untouched.
  EXPECT_TRUE(fs::exists(f.big_folder / "ASSETMAP.xml"));
  EXPECT_TRUE(fs::exists(f.small_folder / "ASSETMAP.xml"));
}

TEST(TransferControllerEngineTest, AReceiverKeepingTheOldFileListRefusesTheNewOneAndNothingIsLost) {
  EngineFixture f;
  // The receiver took the big folder's list; the upload is then paused before any part.
  testing::SamplePackage big =
      testing::SamplePackage::write(f.dir.path() / "copy", {.picture_bytes = 200000});
  f.services.receiver.edit(f.id, [&](testing::FakeDelivery& d) {
    d.keep_file_list = true;
    for (const auto& file : big.scan().files()) {
      testing::FakeFile held;
      held.record = RemoteFile{"file-" + std::to_string(d.files.size() + 1), file.path, file.size,
                               d.part_size, "pending"};
      d.files.push_back(held);
    }
  });
  select_folder(f.c, f.small_folder);
  EXPECT_FALSE(f.run_once());
  EXPECT_FALSE(f.c.received);
  EXPECT_FALSE(f.c.validation_failed);
  EXPECT_TRUE(f.c.upload_started == false);
  const fs::path state = f.c.options->state;
  EXPECT_TRUE(fs::exists(session_file(state, "session.json")));
  EXPECT_EQ(read_session_folder(state), f.small_folder.string());
  EXPECT_EQ(f.services.receiver.delivery(f.id).files.size(), big.scan().files().size());
  EXPECT_TRUE(fs::exists(f.small_folder / "ASSETMAP.xml"));
}

}  // namespace
}  // namespace reelhaul
