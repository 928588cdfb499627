// Transfer controllers driving the real upload engine against the fake services.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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

  // Applies the running transfer's events as the poll does, calling `after_event` after each
  // upload event, until the transfer ends (false when it does not within a minute).
  bool apply_until_ended(const std::function<void()>& after_event) {
    bool ended = false;
    return wait_for(
        [&] {
          while (auto event = c.events.receiver.try_receive()) {
            if (auto* upload = std::get_if<ControllerEvent::Upload>(&event->value)) {
              apply_upload_event(c, std::move(upload->event));
              after_event();
            } else if (event->get<ControllerEvent::TransferEnded>() != nullptr) {
              ended = true;
            }
          }
          return ended;
        },
        std::chrono::seconds(60));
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

// What the receiver holds, as the card should show it.
struct Held {
  std::uint64_t bytes = 0;
  std::uint64_t files_done = 0;
  std::map<std::string, std::uint64_t> files;  // bytes held of each file, by path
};

Held held_by(const testing::FakeDelivery& d) {
  Held held;
  for (const testing::FakeFile& file : d.files) {
    std::uint64_t bytes = 0;
    for (const auto& [number, part] : file.parts) bytes += part.size;
    held.bytes += bytes;
    held.files[file.record.path] = bytes;
    if (file.record.state == "uploaded" || file.record.state == "verified") ++held.files_done;
  }
  return held;
}

Held shown_by(const TransferController& c) {
  Held shown{c.sent_bytes, c.files_done, {}};
  for (const FileProgress& row : c.files) shown.files[row.path] = row.sent;
  return shown;
}

void expect_shown_as_held(const TransferController& c, const testing::FakeDelivery& d) {
  const Held held = held_by(d);
  const Held shown = shown_by(c);
  EXPECT_EQ(shown.bytes, held.bytes);
  EXPECT_EQ(shown.files_done, held.files_done);
  for (const auto& [path, bytes] : shown.files) {
    const auto it = held.files.find(path);
    EXPECT_EQ(bytes, it == held.files.end() ? 0 : it->second) << path;
  }
}

// A paused upload run again after the receiver kept, lost or refused some of it, or with
// another package of the same size: at the end of each run the card shows what the receiver
// holds, and a plain resume never shows less on its way there.
TEST(TransferControllerEngineTest, AfterARerunTheCardShowsWhatTheReceiverHolds) {
  enum class Between { Nothing, ReceiverDroppedEveryPart, SecondFileFailedItsCheck, OtherPackage };
  struct Case {
    std::string name;
    Between between;
    std::uint64_t rerun_new_parts;  // the rerun pauses at its next new part after these
  };
  const Case cases[] = {
      {.name = "resume", .between = Between::Nothing, .rerun_new_parts = 1},
      {.name = "receiver dropped every part",
       .between = Between::ReceiverDroppedEveryPart,
       .rerun_new_parts = 1},
      {.name = "a file sent again",
       .between = Between::SecondFileFailedItsCheck,
       .rerun_new_parts = 0},
      {.name = "another package of the same size",
       .between = Between::OtherPackage,
       .rerun_new_parts = 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EngineFixture f;
    select_folder(f.c, f.big_folder);
    // Every file fits in one part: the first run sends and finishes two files, then pauses.
    f.c.options->max_new_parts = 2;
    ASSERT_TRUE(f.run_once()) << f.c.status_line;
    ASSERT_EQ(f.c.phase, TransferPhase::Paused);
    ASSERT_EQ(f.c.files_done, 2u);
    expect_shown_as_held(f.c, f.services.receiver.delivery(f.id));

    switch (k.between) {
      case Between::Nothing:
        break;
      case Between::ReceiverDroppedEveryPart:
        f.services.receiver.edit(f.id, [](testing::FakeDelivery& d) {
          for (testing::FakeFile& file : d.files) {
            file.parts.clear();
            file.record.state = "pending";
          }
        });
        break;
      case Between::SecondFileFailedItsCheck:
        f.services.receiver.edit(f.id, [](testing::FakeDelivery& d) {
          d.files.at(1).parts.clear();
          d.files.at(1).record.state = "pending";
        });
        break;
      case Between::OtherPackage: {
        // The same sample written again: the same sizes, other CPL and PKL names.
        const fs::path other = f.dir.path() / "other";
        testing::SamplePackage::write(other, {.picture_bytes = 200000});
        const std::uint64_t total = f.c.total_bytes;
        ASSERT_EQ(testing::scan_folder(other).files().size(), f.c.files.size());
        std::uint64_t other_total = 0;
        for (const ManifestFile& file : testing::scan_folder(other).files())
          other_total += file.size;
        ASSERT_EQ(other_total, total);
        f.c.options->folder = other;
        for (const char* suffix : {"", "-wal", "-shm"}) {
          fs::remove(fs::path(f.c.options->state.native() + suffix));
        }
        break;
      }
    }

    f.c.options->max_new_parts = k.rerun_new_parts;
    std::vector<Held> shown = {shown_by(f.c)};
    start_transfer(f.c);
    ASSERT_TRUE(f.c.running);
    ASSERT_TRUE(f.apply_until_ended([&] { shown.push_back(shown_by(f.c)); }));
    ASSERT_EQ(f.c.phase, TransferPhase::Paused) << f.c.status_line;
    expect_shown_as_held(f.c, f.services.receiver.delivery(f.id));
    if (k.between == Between::Nothing) {
      EXPECT_GT(f.c.files_done, 2u);
      for (std::size_t i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_GE(shown[i].bytes, shown[i - 1].bytes);
        EXPECT_GE(shown[i].files_done, shown[i - 1].files_done);
        for (const auto& [path, bytes] : shown[i - 1].files) EXPECT_GE(shown[i].files[path], bytes);
      }
    }
  }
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
    ASSERT_TRUE(f.apply_until_ended(show));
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
