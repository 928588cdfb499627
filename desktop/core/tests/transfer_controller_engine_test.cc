// Transfer controllers driving the real upload engine against the fake services.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "fake_receiver.h"
#include "i18n/translate.h"
#include "sample_package.h"
#include "support/language_scope.h"
#include "support/session_fixture.h"
#include "temp_dir.h"
#include "view/session_view.h"
#include "view/view_json.h"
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

// What the transfer card shows after one event.
struct Shown {
  std::string title;
  std::optional<std::uint8_t> percent;
  std::string size;
  std::uint64_t sent = 0;
  std::size_t files_sent = 0;  // rows shown as sent
};

// A paused upload resumed: the engine walks again over the files it had finished, and the
// card, published after any event, never goes back and changes its heading once per stage.
TEST(TransferControllerEngineTest,
     AResumedUploadsFiguresNeverGoBackAndItsHeadingChangesOncePerStage) {
  for (const bool source_check : {true, false}) {
    SCOPED_TRACE(source_check ? "source check on" : "source check off");
    EngineFixture f;
    f.services.receiver.edit(f.id, [](testing::FakeDelivery& d) { d.verifying_polls = 0; });
    select_folder(f.c, f.big_folder);
    f.c.source_check = source_check;
    // The first run sends two files, then pauses as asked.
    f.c.options->max_new_parts = 2;
    ASSERT_TRUE(f.run_once()) << f.c.status_line;
    ASSERT_EQ(f.c.phase, TransferPhase::Paused);
    const std::uint64_t sent_before = f.c.sent_bytes;
    ASSERT_GT(sent_before, 0u);
    ASSERT_LT(sent_before, f.c.total_bytes);
    const std::optional<std::uint8_t> percent_before =
        build_transfer_card(f.c, f.c.options->folder.string()).percent;

    f.c.options->max_new_parts.reset();
    std::vector<Shown> shown;
    // The heading is the transfer card's title, or the kind of the card shown instead.
    auto show = [&] {
      const View view = build_session_view(f.c);
      if (const auto* card = std::get_if<TransferCard>(&view.card)) {
        const auto files_sent = static_cast<std::size_t>(
            std::count_if(card->files.begin(), card->files.end(),
                          [](const FileRow& row) { return row.state == FileState::Sent; }));
        shown.push_back({card->title, card->percent, card->size_label, f.c.sent_bytes, files_sent});
      } else {
        shown.push_back({std::string(card_kind_text(view.card)), std::nullopt, "", f.c.sent_bytes});
      }
    };
    start_transfer(f.c);
    ASSERT_TRUE(f.c.running);
    show();
    bool ended = false;
    ASSERT_TRUE(wait_for(
        [&] {
          while (auto event = f.c.events.receiver.try_receive()) {
            if (auto* upload = std::get_if<ControllerEvent::Upload>(&event->value)) {
              apply_upload_event(f.c, std::move(upload->event));
              show();
            } else if (event->get<ControllerEvent::TransferEnded>() != nullptr) {
              ended = true;
            }
          }
          return ended;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(f.c.received);

    std::vector<std::string> headings;
    std::optional<std::uint8_t> last_percent = percent_before;
    std::uint64_t last_sent = sent_before;
    std::size_t last_files_sent = 2;
    for (const Shown& s : shown) {
      SCOPED_TRACE(s.title + " " + s.size);
      if (headings.empty() || headings.back() != s.title) headings.push_back(s.title);
      if (s.percent) {
        if (last_percent) EXPECT_GE(*s.percent, *last_percent);
        last_percent = s.percent;
      }
      EXPECT_GE(s.sent, last_sent);
      last_sent = s.sent;
      if (!s.size.empty()) {
        EXPECT_GE(s.files_sent, last_files_sent);
        last_files_sent = s.files_sent;
      }
    }
    std::vector<std::string> expected = {translate_current("transfer.scanning")};
    if (source_check) expected.push_back(translate_current("transfer.source_check"));
    expected.push_back(translate_current("transfer.uploading"));
    expected.push_back("arrival");
    expected.push_back(translate_current("transfer.finished"));
    EXPECT_EQ(headings, expected);
  }
}

}  // namespace
}  // namespace reelhaul
