/*
 * Tests how apply_upload_event turns transfer engine events into the controller's displayed state.
 * That state covers phase, check states, status and detail texts, per-file rows, byte and file
 * counters, refusal texts and the measured transfer rate. Each test builds a fresh Fixture, whose
 * controller runs in English on a fake clock with a ScriptedEngine. It feeds events one by one and
 * reads the fields back. The rerun test replays a first run and then a second, checking which
 * figures stay shown while the engine walks again over what the receiver already holds.
 */
#include "workspace/upload_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "i18n/translate.h"
#include "scripted_engine.h"
#include "support/language_scope.h"
#include "temp_dir.h"
#include "text/dcp_kind_texts.h"
#include "text/format.h"
#include "text/refusal_texts.h"
#include "text/state_texts.h"
#include "workspace/session_files.h"
#include "workspace/transfer_controller.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using E = TransferEvent;

// Session id used to name the state file that the fixture's options point at.
constexpr std::string_view kId = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b";
// A message that the refusal tests expect to be read as a hash mismatch rather than a plain
// reason.
const std::string kMismatch = "DCP hash mismatch: reel1.mxf (sha1 AAAA instead of BBBB)";

// Members initialise in declaration order. The English scope, temp folder and clock must exist
// before the controller, which takes the folder path and shares the clock.
struct Fixture {
  testing::LanguageScope english{Language::English};
  testing::TempDir dir;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  TransferController c = new_transfer_controller(
      dir.path(), ServiceConfig{}, Notifier(), std::make_shared<ActivityGuard>(), nullptr,
      std::make_shared<testing::ScriptedEngine>(), clock);
  fs::path state = session_state_path(dir.path(), kId);

  // Options are built in the body because they need the finished controller and the state path.
  Fixture() { c.options = build_transfer_options(c, state, "/films/one", std::nullopt); }
};

TEST(UploadProgressTest, StepsOfTheSourceCheckAndTheArrival) {
  Fixture f;
  apply_upload_event(f.c, E::SourceCheckStarted{});
  EXPECT_EQ(f.c.source_check_state, SourceCheckState::Running);
  EXPECT_EQ(f.c.phase, TransferPhase::Checking);
  EXPECT_EQ(f.c.status_line, translate_current("progress.source_check"));
  apply_upload_event(f.c, E::ListingProgress{"a.mxf", 1, 2});
  // Before the source check passes, a listing is described as source files; after it passes, the
  // same event reads as folder files.
  EXPECT_EQ(f.c.status_line, translate_current("progress.source_files"));
  EXPECT_EQ(f.c.detail_text, "a.mxf");
  apply_upload_event(f.c, E::SourceCheckPassed{});
  EXPECT_EQ(f.c.source_check_state, SourceCheckState::Passed);
  apply_upload_event(f.c, E::ListingProgress{"b.mxf", 2, 2});
  EXPECT_EQ(f.c.status_line, translate_current("progress.folder_files"));
  apply_upload_event(f.c, E::ArrivalCheckStarted{});
  EXPECT_EQ(f.c.arrival_check_state, ArrivalCheckState::Running);
  EXPECT_EQ(f.c.phase, TransferPhase::ArrivalCheck);
  // Starting the arrival check clears the detail left by the listing.
  EXPECT_EQ(f.c.detail_text, "");
  EXPECT_EQ(f.c.status_line, translate_current("progress.verifying"));
  apply_upload_event(f.c, E::DeliveryReceived{});
  EXPECT_TRUE(f.c.received);
  EXPECT_EQ(f.c.phase, TransferPhase::Received);
  EXPECT_EQ(f.c.arrival_check_state, ArrivalCheckState::Passed);
  EXPECT_EQ(f.c.status_line, translate_current("progress.received"));
  // Events after the delivery still apply: a later skip or pause changes its own field and the
  // phase.
  apply_upload_event(f.c, E::SourceCheckSkipped{});
  EXPECT_EQ(f.c.source_check_state, SourceCheckState::Skipped);
  apply_upload_event(f.c, E::Paused{});
  EXPECT_EQ(f.c.phase, TransferPhase::Paused);
  EXPECT_EQ(f.c.status_line, translate_current("progress.paused"));
}

TEST(UploadProgressTest, CloudDownloadPathFollowsTheFileBeingWorkedOn) {
  Fixture f;
  apply_upload_event(f.c, E::CloudDownload{"reel1.mxf"});
  EXPECT_EQ(f.c.cloud_download_path, "reel1.mxf");
  EXPECT_EQ(f.c.status_line, translate_current("progress.cloud_download", {{"path", "reel1.mxf"}}));

  // Hashing the downloaded file shows the download, while the detail follows the hashing.
  apply_upload_event(f.c, E::HashProgress{"reel1.mxf", 10, 100});
  EXPECT_EQ(f.c.status_line, translate_current("progress.cloud_download", {{"path", "reel1.mxf"}}));
  EXPECT_EQ(f.c.detail_text, "reel1.mxf");
  EXPECT_EQ(f.c.hash_progress, (ByteProgress{10, 100}));

  // Waiting for the network keeps the download and drops the hashing progress.
  apply_upload_event(f.c, E::NetworkWaiting{30, 5, NetworkIssue::Unreachable});
  EXPECT_EQ(f.c.cloud_download_path, "reel1.mxf");
  EXPECT_FALSE(f.c.hash_progress.has_value());
  EXPECT_EQ(f.c.network_issue, NetworkIssue::Unreachable);
  EXPECT_EQ(f.c.status_line, network_wait_text(NetworkIssue::Unreachable, 30));
  apply_upload_event(f.c, E::NetworkRestored{40});
  EXPECT_EQ(f.c.cloud_download_path, "reel1.mxf");
  EXPECT_EQ(f.c.status_line, translate_current("network.restored"));

  // Another file clears it.
  apply_upload_event(f.c, E::HashProgress{"reel2.mxf", 1, 2});
  // A different file clears the download, and the status returns to the plain hashing text.
  EXPECT_FALSE(f.c.cloud_download_path.has_value());
  EXPECT_EQ(f.c.status_line, translate_current("progress.source_hashes"));
  apply_upload_event(f.c, E::CloudDownload{"reel3.mxf"});
  apply_upload_event(f.c, E::FactsReady{DcpFacts{.title = "T"}});
  // FactsReady also clears the download path while it stores the facts.
  EXPECT_FALSE(f.c.cloud_download_path.has_value());
  EXPECT_EQ(f.c.facts.title, "T");
}

TEST(UploadProgressTest, InventoryStartsTheUploadAndKeepsEarlierProgressUntilTheFirstPart) {
  Fixture f;
  f.c.sent_bytes = 500;
  f.c.files_done = 1;
  f.c.rate = 99.0;
  // InventoryReady lists the rows with nothing sent, starts the upload and writes the session's
  // started marker. It restarts rate measuring from the clock's current time, but leaves sent
  // bytes and finished files as they were. 2,501,000 bytes read as 2.5 MB in the status.
  apply_upload_event(f.c, E::InventoryReady{{{"a.mxf", 1000}, {"b.xml", 2500000}}, 2, 2501000});
  EXPECT_TRUE(f.c.upload_started);
  EXPECT_TRUE(session_started(f.state));
  EXPECT_FALSE(f.c.rate.has_value());
  EXPECT_EQ(f.c.rate_sample, (RateSample{}));
  EXPECT_EQ(f.c.rate_clock, f.clock->now());
  ASSERT_EQ(f.c.files.size(), 2u);
  EXPECT_EQ(f.c.files[1], (FileProgress{"b.xml", 2500000, 0, false}));
  EXPECT_EQ(f.c.file_count, 2u);
  EXPECT_EQ(f.c.total_bytes, 2501000u);
  EXPECT_EQ(f.c.sent_bytes, 500u);
  EXPECT_EQ(f.c.files_done, 1u);
  EXPECT_EQ(f.c.status_line, "2 files · 2.5 MB");
  // The started marker was written, so the pause flag stays unset.
  EXPECT_FALSE(f.c.pause_flag->load());
}

TEST(UploadProgressTest, AStartedMarkerThatCannotBeWrittenAsksThePauseFlag) {
  Fixture f;
  // This state path lies in a folder that does not exist, so writing the started marker fails.
  f.c.options->state = f.dir.path() / "no-such-folder" / (std::string(kId) + ".sqlite");
  apply_upload_event(f.c, E::InventoryReady{{}, 0, 0});
  EXPECT_TRUE(f.c.upload_started);
  // The upload still counts as started, and the failed write turns into a pause request.
  EXPECT_TRUE(f.c.pause_flag->load());
}

TEST(UploadProgressTest, ProgressUpdatesTheRowCountersAndTexts) {
  Fixture f;
  apply_upload_event(f.c, E::InventoryReady{{{"a.mxf", 1000}, {"a.mxf", 7}}, 2, 1007});
  E::Progress progress{.path = "a.mxf",
                       .sent_bytes = 1'500'000'000,
                       .total_bytes = 3'000'000'000,
                       .completed_files = 1,
                       .total_files = 4,
                       .run_bytes = 10,
                       .file_sent_bytes = 2000,
                       .file_size = 1000};
  // Counters and totals come from the event, not the inventory, so the status reads 1 of 4 files
  // with 3,000,000,000 bytes as 3.00 GB. The 2000 file bytes are held at the row's 1000-byte size,
  // and the row is marked done.
  apply_upload_event(f.c, progress);
  EXPECT_EQ(f.c.phase, TransferPhase::Uploading);
  EXPECT_EQ(f.c.files[0], (FileProgress{"a.mxf", 1000, 1000, true}));  // first match only
  EXPECT_EQ(f.c.files[1], (FileProgress{"a.mxf", 7, 0, false}));
  EXPECT_EQ(f.c.sent_bytes, 1'500'000'000u);
  EXPECT_EQ(f.c.total_bytes, 3'000'000'000u);
  EXPECT_EQ(f.c.files_done, 1u);
  EXPECT_EQ(f.c.file_count, 4u);
  EXPECT_EQ(f.c.detail_text, "a.mxf");
  EXPECT_EQ(f.c.status_line, "1 of 4 files · 1.50 GB of 3.00 GB");
  // A path that matches no row leaves every row as it was, while the counters and detail still
  // follow the event.
  progress.path = "unknown.mxf";
  progress.completed_files = 2;
  apply_upload_event(f.c, progress);
  EXPECT_EQ(f.c.files[0].sent, 1000u);
  EXPECT_EQ(f.c.files_done, 2u);
  EXPECT_EQ(f.c.detail_text, "unknown.mxf");
}

// A Progress event of a two-file package of 1,000 bytes.
E::Progress progress_of(std::string path, std::uint64_t sent, std::uint64_t done, std::uint64_t run,
                        std::uint64_t file_sent, std::uint64_t file_size) {
  // Only the per-event figures vary; the totals always say two files and 1,000 bytes, which the
  // status check in the rerun loop relies on.
  return E::Progress{.path = std::move(path),
                     .sent_bytes = sent,
                     .total_bytes = 1000,
                     .completed_files = done,
                     .total_files = 2,
                     .run_bytes = run,
                     .file_sent_bytes = file_sent,
                     .file_size = file_size};
}

// A rerun's engine walks again over what the receiver holds, counting from nothing: the card
// keeps what it showed while the walk goes on, and shows the engine's figures as soon as its
// events tell where the receiver stands, also when that is less than before.
TEST(UploadProgressTest, ARerunKeepsTheFiguresReachedUntilTheEngineShowsWhereTheReceiverStands) {
  // other has the same file count and total as package, but different files.
  const E::InventoryReady package{{{"a.mxf", 600}, {"b.mxf", 400}}, 2, 1000};
  const E::InventoryReady other{{{"c.mxf", 500}, {"d.mxf", 500}}, 2, 1000};
  // a.mxf sent and finished, b.mxf half sent; then paused.
  const std::vector<TransferEvent> half = {package,
                                           progress_of("a.mxf", 0, 0, 0, 0, 600),
                                           progress_of("a.mxf", 600, 0, 600, 600, 600),
                                           progress_of("a.mxf", 600, 1, 600, 600, 600),
                                           progress_of("b.mxf", 600, 1, 600, 0, 400),
                                           progress_of("b.mxf", 800, 1, 800, 200, 400),
                                           E::Paused{}};
  // Both files sent and finished.
  std::vector<TransferEvent> whole(half.begin(), half.end() - 1);
  // Built from half without its final Paused, after which b.mxf completes.
  whole.push_back(progress_of("b.mxf", 1000, 1, 1000, 400, 400));
  whole.push_back(progress_of("b.mxf", 1000, 2, 1000, 400, 400));
  struct Shown {
    std::uint64_t sent = 0;
    std::uint64_t done = 0;
    std::vector<std::uint64_t> rows;
  };
  struct Step {
    TransferEvent event;
    Shown shown;  // after the event
  };
  struct Case {
    std::string name;
    std::vector<TransferEvent> before;
    bool restarted_program = false;  // the controller then knows only the saved bytes
    std::vector<Step> rerun;
  };
  // In the plain resume, events with no run bytes only retrace what was shown, so the figures stay
  // until b.mxf gains 100 bytes. A file reported back at zero after it had finished brings the
  // engine's lower figures at once. That is a.mxf when every part was dropped, and b.mxf after a
  // failed check. A half file reported at 0 does not do so until bytes are sent, even when that
  // lands below 800.
  const Case cases[] = {
      {.name = "plain resume: nothing goes back, then the engine's figures",
       .before = half,
       .rerun = {{package, {800, 1, {600, 200}}},
                 {progress_of("a.mxf", 600, 1, 0, 600, 600), {800, 1, {600, 200}}},
                 {progress_of("b.mxf", 600, 1, 0, 0, 400), {800, 1, {600, 200}}},
                 {progress_of("b.mxf", 800, 1, 0, 200, 400), {800, 1, {600, 200}}},
                 {progress_of("b.mxf", 900, 1, 100, 300, 400), {900, 1, {600, 300}}},
                 {progress_of("b.mxf", 1000, 1, 200, 400, 400), {1000, 1, {600, 400}}},
                 {progress_of("b.mxf", 1000, 2, 200, 400, 400), {1000, 2, {600, 400}}}}},
      {.name = "receiver dropped every part: a finished file starts again from nothing",
       .before = half,
       .rerun = {{package, {800, 1, {600, 200}}},
                 {progress_of("a.mxf", 0, 0, 0, 0, 600), {0, 0, {0, 0}}},
                 {progress_of("a.mxf", 300, 0, 300, 300, 600), {300, 0, {300, 0}}}}},
      {.name = "receiver dropped the half file's part: the first part sent shows it",
       .before = half,
       .rerun = {{package, {800, 1, {600, 200}}},
                 {progress_of("a.mxf", 600, 1, 0, 600, 600), {800, 1, {600, 200}}},
                 {progress_of("b.mxf", 600, 1, 0, 0, 400), {800, 1, {600, 200}}},
                 {progress_of("b.mxf", 700, 1, 100, 100, 400), {700, 1, {600, 100}}}}},
      {.name = "a file that failed its check is sent again",
       .before = whole,
       .rerun = {{package, {1000, 2, {600, 400}}},
                 {progress_of("a.mxf", 600, 1, 0, 600, 600), {1000, 2, {600, 400}}},
                 {progress_of("b.mxf", 600, 1, 0, 0, 400), {600, 1, {600, 0}}},
                 {progress_of("b.mxf", 640, 1, 40, 40, 400), {640, 1, {600, 40}}}}},
      {.name = "another package of the same size",
       .before = whole,
       .rerun = {{other, {0, 0, {0, 0}}},
                 {progress_of("c.mxf", 0, 0, 0, 0, 500), {0, 0, {0, 0}}},
                 {progress_of("c.mxf", 100, 0, 100, 100, 500), {100, 0, {100, 0}}}}},
      {.name = "restarted program: the saved bytes stay until the walk is over",
       .before = half,
       .restarted_program = true,
       .rerun = {{package, {800, 0, {0, 0}}},
                 {progress_of("a.mxf", 600, 1, 0, 600, 600), {800, 1, {600, 0}}},
                 {progress_of("b.mxf", 800, 1, 0, 200, 400), {800, 1, {600, 200}}},
                 {progress_of("b.mxf", 900, 1, 100, 300, 400), {900, 1, {600, 300}}}}},
      {.name = "restarted program, another package: nothing kept",
       .before = half,
       .restarted_program = true,
       .rerun = {{E::InventoryReady{{{"c.mxf", 500}, {"d.mxf", 600}}, 2, 1100}, {0, 0, {0, 0}}},
                 {progress_of("c.mxf", 0, 0, 0, 0, 500), {0, 0, {0, 0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const TransferEvent& event : c.before) apply_upload_event(f.c, event);
    // The new controller knows only the saved sent and total bytes and that the upload had
    // started, as after a program restart. Its rows and finished files start at zero.
    if (c.restarted_program) {
      const std::uint64_t saved_sent = f.c.sent_bytes;
      const std::uint64_t saved_total = f.c.total_bytes;
      f.c = new_transfer_controller(f.dir.path(), ServiceConfig{}, Notifier(),
                                    std::make_shared<ActivityGuard>(), nullptr,
                                    std::make_shared<testing::ScriptedEngine>(), f.clock);
      f.c.options = build_transfer_options(f.c, f.state, "/films/one", std::nullopt);
      f.c.upload_started = true;
      f.c.sent_bytes = saved_sent;
      f.c.total_bytes = saved_total;
    }
    for (std::size_t i = 0; i < c.rerun.size(); ++i) {
      SCOPED_TRACE("rerun event " + std::to_string(i));
      apply_upload_event(f.c, c.rerun[i].event);
      // Records sent bytes, finished files and each row's sent bytes, the figures the card shows.
      Shown shown{f.c.sent_bytes, f.c.files_done, {}};
      for (const FileProgress& row : f.c.files) shown.rows.push_back(row.sent);
      EXPECT_EQ(shown.sent, c.rerun[i].shown.sent);
      EXPECT_EQ(shown.done, c.rerun[i].shown.done);
      EXPECT_EQ(shown.rows, c.rerun[i].shown.rows);
      // The first rerun event is the inventory, whose status line names the package instead of the
      // sending progress.
      if (i > 0) {
        EXPECT_EQ(f.c.status_line, format_sending_progress(shown.done, 2, shown.sent, 1000));
      }
    }
  }
}

TEST(UploadProgressTest, StorageRefusalAndOtherEventsKeepOnlyWhatTheyCarry) {
  Fixture f;
  apply_upload_event(f.c, E::StorageRefused{"a.mxf", 3, 403, true});
  EXPECT_EQ(f.c.storage_refusal, 403);
  // StorageRefused keeps the storage code, and the status text is built from that code and its
  // flag.
  EXPECT_EQ(f.c.status_line, storage_refusal_text(403, true));
  apply_upload_event(f.c, E::Ignored{{"x.txt"}, 25});
  EXPECT_EQ(f.c.ignored, (IgnoredFiles{{"x.txt"}, 25}));
  apply_upload_event(f.c, E::InCloud{{"p"}, 3, 900});
  // InCloud keeps the file count and the bytes, not the path list.
  EXPECT_EQ(f.c.in_cloud, (InCloudFiles{3, 900}));
}

TEST(UploadProgressTest, RefusalTexts) {
  // The technical text for the mismatch, which follows the short explanation on a new line in the
  // mismatch rows.
  const std::string technical = *technical_refusal_text(kMismatch);
  struct Case {
    std::string name;
    ValidationStage stage;
    bool source_check;
    SourceCheckState before;
    std::string message;
    std::string status_line;
    SourceCheckState source_after;
    ArrivalCheckState arrival_after;
    bool refused_in_transfer;
    bool sets_refusal_text;
  };
  testing::LanguageScope english(Language::English);
  const std::string reason = refusal_text("Missing DCP file: reel2.mxf");
  // The stage and the source check decide the text. An arrival mismatch reads as altered in
  // transfer when the source check passed, and as corrupted when it was skipped. A source-stage
  // failure fails the source check. Only arrival failures replace the refusal text. Only a
  // source-stage failure with the source check off counts as refused in transfer, and it shows the
  // plain reason without the technical text.
  const Case cases[] = {
      {"arrival, plain", ValidationStage::Arrival, true, SourceCheckState::Passed,
       "Missing DCP file: reel2.mxf",
       translate_current("refusal.destination", {{"reason", reason}}), SourceCheckState::Passed,
       ArrivalCheckState::Failed, false, true},
      {"arrival, altered after a passed check", ValidationStage::Arrival, true,
       SourceCheckState::Passed, kMismatch,
       translate_current("refusal.altered_in_transfer") + "\n" + technical,
       SourceCheckState::Passed, ArrivalCheckState::Failed, false, true},
      {"arrival, source unchecked", ValidationStage::Arrival, false, SourceCheckState::Skipped,
       kMismatch, translate_current("refusal.corrupted_unchecked") + "\n" + technical,
       SourceCheckState::Skipped, ArrivalCheckState::Failed, false, true},
      {"source, plain", ValidationStage::Source, true, SourceCheckState::Running,
       "Missing DCP file: reel2.mxf", translate_current("refusal.source", {{"reason", reason}}),
       SourceCheckState::Failed, ArrivalCheckState::NotRun, false, false},
      {"source, corrupted", ValidationStage::Source, true, SourceCheckState::Running, kMismatch,
       translate_current("refusal.source_corrupted") + "\n" + technical, SourceCheckState::Failed,
       ArrivalCheckState::NotRun, false, false},
      {"source check off: the reason, never the technical text", ValidationStage::Source, false,
       SourceCheckState::Skipped, kMismatch,
       translate_current("refusal.upload", {{"reason", refusal_text(kMismatch)}}),
       SourceCheckState::Skipped, ArrivalCheckState::NotRun, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.c.source_check = c.source_check;
    f.c.source_check_state = c.before;
    // A leftover text lets each row show whether the refusal text was replaced.
    f.c.refusal_text = "earlier";
    apply_upload_event(f.c, E::ValidationFailed{c.message, c.stage});
    EXPECT_EQ(f.c.status_line, c.status_line);
    EXPECT_EQ(f.c.source_check_state, c.source_after);
    EXPECT_EQ(f.c.arrival_check_state, c.arrival_after);
    EXPECT_EQ(f.c.refused_in_transfer, c.refused_in_transfer);
    EXPECT_TRUE(f.c.validation_failed);
    EXPECT_FALSE(f.c.refused_too_large);
    EXPECT_EQ(f.c.phase, TransferPhase::Stopped);
    EXPECT_EQ(f.c.refusal_text, c.sets_refusal_text ? c.status_line : "earlier");
  }
}

TEST(UploadProgressTest, TooLargeWithAnyStageGivesTheTooLargeText) {
  for (auto stage : {ValidationStage::Source, ValidationStage::Arrival}) {
    Fixture f;
    f.c.size_limit = SizeLimit{4'000'000'000, DcpKind::Trailer, true};
    f.c.facts.dcp_bytes = 5'000'000'000;
    // This message means too large whatever the stage. The source check fails and the arrival
    // check stays unrun. The text comes from the size limit and the package's 5,000,000,000 bytes.
    apply_upload_event(f.c, E::ValidationFailed{"dcp_too_large_for_kind", stage});
    const std::string expected = too_large_text(f.c.size_limit, 5'000'000'000);
    EXPECT_EQ(f.c.status_line, expected);
    EXPECT_EQ(f.c.refusal_text, expected);
    EXPECT_EQ(f.c.source_check_state, SourceCheckState::Failed);
    EXPECT_EQ(f.c.arrival_check_state, ArrivalCheckState::NotRun);
    EXPECT_TRUE(f.c.refused_too_large);
    EXPECT_TRUE(f.c.validation_failed);
    EXPECT_EQ(f.c.phase, TransferPhase::Stopped);
  }
}

TEST(UploadProgressTest, ARefusalIsMatchedOnItsFirst1024CharactersOnly) {
  Fixture f;
  // 1023 two-byte characters, then the start of a recognised message past the cut.
  std::string prefix;
  for (int i = 0; i < 1024; ++i) prefix += "é";
  apply_upload_event(f.c,
                     E::ValidationFailed{prefix + "Missing DCP file: x", ValidationStage::Arrival});
  // The cut falls before the recognised message, so it is not recognised and the 1024 characters
  // serve as the reason as they are.
  EXPECT_EQ(f.c.status_line, translate_current("refusal.destination", {{"reason", prefix}}));
  Fixture g;
  // 18 bytes of prefix plus 1006 letters end exactly at the cut, so the message is recognised and
  // the tail after it is dropped.
  const std::string recognised = "Missing DCP file: " + std::string(1006, 'a');  // 1024 bytes
  apply_upload_event(g.c, E::ValidationFailed{recognised + "TAIL", ValidationStage::Arrival});
  EXPECT_EQ(g.c.status_line,
            translate_current("refusal.destination", {{"reason", refusal_text(recognised)}}));
}

TEST(TransferRateTest, SamplesAreAveragedAndCloseOnesAreSkipped) {
  Fixture f;
  auto progress = [&](std::uint64_t run_bytes) {
    // Only run_bytes matters for the rate; the other fields keep their defaults.
    apply_upload_event(f.c, E::Progress{.path = "a", .run_bytes = run_bytes});
  };
  progress(100);  // before the inventory: no sampling
  EXPECT_FALSE(f.c.rate.has_value());
  EXPECT_FALSE(f.c.rate_sample.has_value());
  // An empty inventory starts the upload and sets the rate clock to now, which is the zero of the
  // sample times below.
  apply_upload_event(f.c, E::InventoryReady{{}, 0, 0});

  struct Step {
    std::string name;
    std::chrono::nanoseconds later;
    std::uint64_t run_bytes;
    std::optional<double> rate;
    RateSample sample;
  };
  // Worked value: the second step was skipped, so the third measures from the kept sample at 1 s
  // and 1,000,000 bytes. 2,000,000 bytes in 1.0005 s is about 1,999,000 B/s. The new rate weighs
  // that 0.3 against 0.7 of the old 1,000,000, giving about 1,299,700 B/s.
  const double after_third = 0.3 * (2'000'000.0 / 1.0005) + 0.7 * 1'000'000.0;
  // The first sample has no earlier rate, so its 1,000,000 bytes in 1 s is taken as it is. A
  // sample under 1 ms after the last is ignored outright. With no growth in bytes, both rate and
  // sample stay.
  const Step steps[] = {
      {"first second", 1s, 1'000'000, 1'000'000.0, {1s, 1'000'000}},
      {"under 1 ms later", 500us, 2'000'000, 1'000'000.0, {1s, 1'000'000}},
      {"measured from the kept sample", 1s, 3'000'000, after_third, {2000500us, 3'000'000}},
      {"no growth", 1s, 3'000'000, after_third, {2000500us, 3'000'000}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    f.clock->advance(s.later);
    progress(s.run_bytes);
    ASSERT_EQ(f.c.rate.has_value(), s.rate.has_value());
    if (s.rate) EXPECT_DOUBLE_EQ(*f.c.rate, *s.rate);
    EXPECT_EQ(f.c.rate_sample, s.sample);
  }
}

TEST(TransferRateTest, WithoutASampleTheFirstProgressOnlyTakesOne) {
  Fixture f;
  f.c.rate_clock = f.clock->now();
  f.clock->advance(2s);
  // With no earlier sample, the call only records one, 2 s after the rate clock, and sets no rate.
  sample_transfer_rate(f.c, 400);
  EXPECT_FALSE(f.c.rate.has_value());
  EXPECT_EQ(f.c.rate_sample, (RateSample{2s, 400}));
}

}  // namespace
}  // namespace reelhaul
