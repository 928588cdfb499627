/*
 * Tests the per-session status file: encoding a SavedStatus as JSON in a fixed key order, the
 * strict rules for reading it back, saving through a temporary file, and loading that turns any
 * bad file into an error. It then tests the controller side. saved_transfer_status derives a
 * status from TransferController flags in priority order, and build_saved_status and
 * apply_saved_status move fields between the controller and the file. save_status_if_changed
 * throttles progress writes, and the snapshot functions build the per-session rows a View shows.
 * ControllerFixture gives every case a controller with a fake clock, a scripted engine and a
 * session, so each case starts from the same state.
 */
#include "workspace/status_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_clock.h"
#include "i18n/translate.h"
#include "scripted_engine.h"
#include "support/language_scope.h"
#include "temp_dir.h"
#include "workspace/session_files.h"
#include "workspace/transfer_controller.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The session id from which each test derives its state directory inside the temporary folder.
constexpr std::string_view kId = "0b6e1f3a-9c2d-4e5f-8a7b-1c2d3e4f5a6b";

// Both names are set, progress stands at 250 of 1000 bytes and the status is paused. Every other
// field keeps its default, so tests can add the optional ones.
SavedStatus sample_status() {
  SavedStatus s;
  s.film = "Le Film";
  s.recipient = "Cinéma Lux";
  s.total_bytes = 1000;
  s.completed_bytes = 250;
  s.status = SavedTransferStatus::Paused;
  s.updated_at = 1700000000;
  return s;
}

// The required keys are always written, with null for an absent film or refusal. before_upload,
// ignored and the facts keys are left out while they hold their defaults.
TEST(StatusFileTest, AMinimalStatusWritesNullsAndLeavesOutTheOptionalKeys) {
  SavedStatus s;
  s.recipient = "R";
  s.updated_at = 5;
  EXPECT_EQ(encode_saved_status(s),
            R"({"film":null,"recipient":"R","total_bytes":0,"completed_bytes":0,)"
            R"("status":"not_started","refusal":null,"updated_at":5})");
}

// Fixes the key order: film, recipient, byte counts, status and refusal, then before_upload and
// ignored, then the facts, with updated_at last. Versions are written as lowercase texts.
TEST(StatusFileTest, EveryKeyIsWrittenInItsOrder) {
  SavedStatus s = sample_status();
  s.status = SavedTransferStatus::Refused;
  s.refusal = "Too large";
  s.before_upload = true;
  s.ignored = IgnoredFiles{{"a.txt", "b.txt"}, 7};
  s.facts.kind = "FTR";
  s.facts.content_kinds = {"feature"};
  s.facts.audio_languages = {"fr", "en"};
  s.facts.subtitle_languages = {"de"};
  s.facts.durations = {5400, 120};
  s.facts.versions = {VersionKind::Ov, VersionKind::Vf};
  s.facts.dcp_bytes = 123456;
  s.facts.title = "Le Film FTR";
  EXPECT_EQ(encode_saved_status(s),
            R"({"film":"Le Film","recipient":"Cinéma Lux","total_bytes":1000,)"
            R"("completed_bytes":250,"status":"refused","refusal":"Too large",)"
            R"("before_upload":true,"ignored":{"paths":["a.txt","b.txt"],"count":7},)"
            R"("kind":"FTR","content_kinds":["feature"],"audio_languages":["fr","en"],)"
            R"("subtitle_languages":["de"],"durations":[5400,120],"versions":["ov","vf"],)"
            R"("dcp_bytes":123456,"title":"Le Film FTR","updated_at":1700000000})");
  // The round trip shows that decoding gives back every field, so encoding drops nothing.
  auto back = decode_saved_status(encode_saved_status(s));
  ASSERT_TRUE(back.has_value()) << back.error().full();
  EXPECT_EQ(*back, s);
}

// The loop casts 0 through 7, and each text must map back to the same value. Matching is
// case-sensitive, so Paused is rejected.
TEST(StatusFileTest, EveryStatusTextReadsBack) {
  for (int i = 0; i <= 7; ++i) {
    auto status = static_cast<SavedTransferStatus>(i);
    SCOPED_TRACE(saved_transfer_status_text(status));
    EXPECT_EQ(saved_transfer_status_from_text(saved_transfer_status_text(status)), status);
  }
  EXPECT_FALSE(saved_transfer_status_from_text("Paused").has_value());
}

// Decoding is strict. recipient, total_bytes, status and updated_at are required, keys may come in
// any order, unknown keys are skipped along with any nested value, and null stands for an absent
// optional. It rejects duplicate keys (known or unknown), unknown status or version texts,
// negative or fractional integers, wrong types, ignored without its count, text after the closing
// brace, a top level that is not an object, empty text and invalid UTF-8.
TEST(StatusFileTest, ReadingRules) {
  struct Case {
    std::string name;
    std::string text;
    bool valid;
  };
  // base holds only the required keys, so each case appends one more key or leaves one out.
  const std::string base = R"("recipient":"R","total_bytes":10,"status":"running","updated_at":3)";
  const Case cases[] = {
      {.name = "minimal", .text = "{" + base + "}", .valid = true},
      {.name = "keys in another order",
       .text = R"({"updated_at":3,"status":"paused","total_bytes":10,"recipient":"R"})",
       .valid = true},
      {.name = "unknown key skipped",
       .text = "{" + base + R"(,"note":{"x":[1,2]}})",
       .valid = true},
      {.name = "nulls",
       .text = "{" + base + R"(,"film":null,"refusal":null,"ignored":null})",
       .valid = true},
      {.name = "white space around", .text = " {" + base + "}\n ", .valid = true},
      {.name = "missing updated_at",
       .text = R"({"recipient":"R","total_bytes":10,"status":"running"})",
       .valid = false},
      {.name = "missing recipient",
       .text = R"({"total_bytes":10,"status":"running","updated_at":3})",
       .valid = false},
      {.name = "duplicate kind",
       .text = "{" + base + R"(,"kind":"FTR","kind":"TLR"})",
       .valid = false},
      {.name = "duplicate unknown key", .text = "{" + base + R"(,"x":1,"x":2})", .valid = false},
      {.name = "unknown status",
       .text = R"({"recipient":"R","total_bytes":10,"status":"done","updated_at":3})",
       .valid = false},
      {.name = "unknown version",
       .text = "{" + base + R"(,"versions":["ov","xx"]})",
       .valid = false},
      {.name = "negative size",
       .text = R"({"recipient":"R","total_bytes":-1,"status":"paused","updated_at":3})",
       .valid = false},
      {.name = "fractional time",
       .text = R"({"recipient":"R","total_bytes":1,"status":"paused","updated_at":3.5})",
       .valid = false},
      {.name = "wrong type", .text = "{" + base + R"(,"before_upload":"yes"})", .valid = false},
      {.name = "ignored without count",
       .text = "{" + base + R"(,"ignored":{"paths":[]}})",
       .valid = false},
      {.name = "trailing garbage", .text = "{" + base + "} x", .valid = false},
      {.name = "not an object", .text = "[1,2]", .valid = false},
      {.name = "empty", .text = "", .valid = false},
      {.name = "not UTF-8", .text = "{" + base + ",\"film\":\"\xff\xfe\"}", .valid = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = decode_saved_status(c.text);
    EXPECT_EQ(status.has_value(), c.valid) << (status ? "" : status.error().full());
  }
  // A minimal file gets defaults for the rest: zero completed bytes, before_upload false, no film
  // and empty facts.
  auto defaults = decode_saved_status("{" + base + "}");
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->completed_bytes, 0u);
  EXPECT_FALSE(defaults->before_upload);
  EXPECT_FALSE(defaults->film.has_value());
  EXPECT_EQ(defaults->facts, DcpFacts{});
}

// A missing file is not an error: load succeeds and holds no status, so the outer and inner
// optionals are checked apart. After each save the temporary file is gone and the file on disk
// equals encode_saved_status, showing the save ends by replacing status.json with the temporary
// file.
TEST(StatusFileTest, SaveWritesThroughATemporaryFileAndLoadReadsItBack) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  auto missing = load_saved_status(state);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  for (auto status : {SavedTransferStatus::Running, SavedTransferStatus::Received}) {
    SavedStatus s = sample_status();
    s.status = status;
    ASSERT_TRUE(save_saved_status(state, s).has_value());
    EXPECT_FALSE(fs::exists(session_file(state, "status.json.tmp")));
    EXPECT_EQ(read_file(status_file_path(state)), encode_saved_status(s));
    auto loaded = load_saved_status(state);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(**loaded, s);
  }
}

// Each content must load as an error rather than crash. The contents are raw control bytes,
// invalid UTF-8, a text over 8 MiB long, and arrays nested 100000 deep.
TEST(StatusFileTest, GarbageHugeAndUnreadableFilesAreErrorsNeverCrashes) {
  TempDir dir;
  const fs::path state = session_state_path(dir.path(), kId);
  const std::string huge = "{\"recipient\":\"" + std::string(8 << 20, 'a') + "\"}";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& content :
       {std::string("\x00\x01\x02garbage", 10), std::string("\xff\xfe\xfd"), huge, deep}) {
    write_file(status_file_path(state), content);
    auto loaded = load_saved_status(state);
    EXPECT_FALSE(loaded.has_value());
  }
  fs::remove(status_file_path(state));
  fs::create_directory(status_file_path(state));  // a folder where the file should be
  // Unlike a missing file, a folder in place of the file gives an error rather than an empty
  // result.
  EXPECT_FALSE(load_saved_status(state).has_value());
}

// A controller that holds a session, with a fake clock.
struct ControllerFixture {
  TempDir dir;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
  // Declaration order builds dir, clock and engine before the controller that takes them. The fake
  // clock is the one tests advance and read as wall time.
  TransferController c =
      new_transfer_controller(dir.path(), ServiceConfig{}, Notifier(),
                              std::make_shared<ActivityGuard>(), nullptr, engine, clock);
  fs::path state = session_state_path(dir.path(), kId);

  // The options point the controller at this session's state directory. The session supplies the
  // company, film and recipient that saved statuses and snapshots read.
  ControllerFixture() {
    c.options = build_transfer_options(c, state, "/films/one", std::nullopt);
    SessionSummary summary;
    summary.company.name = "Company";
    summary.context.film = "Le Film";
    summary.context.recipient_name = "Cinéma Lux";
    c.session = summary;
  }
};

// The rules are checked in order, and the first that holds wins. No session gives no status, and
// received beats everything else. A failed arrival check or a too-large refusal gives Refused,
// even while running. While running, a network issue gives WaitingNetwork ahead of the
// arrival-check phase's Verifying, and otherwise Running. After those, a stopped phase with a
// failed source check gives Interrupted, a started upload gives Paused, and anything else gives
// NotStarted.
TEST(SavedTransferStatusTest, TheFirstRuleThatHoldsGivesTheStatus) {
  struct Case {
    std::string name;
    void (*setup)(TransferController&);
    std::optional<SavedTransferStatus> expected;
  };
  const Case cases[] = {
      {"no session", [](TransferController& c) { c.session.reset(); }, std::nullopt},
      {"received wins",
       [](TransferController& c) {
         c.received = true;
         c.refused_too_large = true;
       },
       SavedTransferStatus::Received},
      {"arrival failed",
       [](TransferController& c) {
         c.arrival_check_state = ArrivalCheckState::Failed;
         c.running = true;
       },
       SavedTransferStatus::Refused},
      {"too large", [](TransferController& c) { c.refused_too_large = true; },
       SavedTransferStatus::Refused},
      {"waiting",
       [](TransferController& c) {
         c.running = true;
         c.network_issue = NetworkIssue::Offline;
         c.phase = TransferPhase::ArrivalCheck;
       },
       SavedTransferStatus::WaitingNetwork},
      {"verifying",
       [](TransferController& c) {
         c.running = true;
         c.phase = TransferPhase::ArrivalCheck;
       },
       SavedTransferStatus::Verifying},
      {"running", [](TransferController& c) { c.running = true; }, SavedTransferStatus::Running},
      {"source refusal is interrupted",
       [](TransferController& c) {
         c.phase = TransferPhase::Stopped;
         c.validation_failed = true;
         c.source_check_state = SourceCheckState::Failed;
       },
       SavedTransferStatus::Interrupted},
      {"paused", [](TransferController& c) { c.upload_started = true; },
       SavedTransferStatus::Paused},
      {"not started", [](TransferController&) {}, SavedTransferStatus::NotStarted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerFixture f;
    // Each case gets a fresh fixture, so one setup never leaks into the next.
    c.setup(f.c);
    EXPECT_EQ(saved_transfer_status(f.c), c.expected);
  }
}

// A blank film or recipient counts as absent: the film is left out and the company name stands in
// for the recipient. Byte counts come from the controller's total and sent bytes, and updated_at
// from the fake clock's wall time. The refusal text is kept only once the controller is refused,
// and a too-large refusal also sets before_upload.
TEST(BuildSavedStatusTest, TakesItsFieldsFromTheControllerAndTheSession) {
  ControllerFixture f;
  f.c.session->context.film = " \t";
  f.c.session->context.recipient_name = "  ";
  f.c.total_bytes = 900;
  f.c.sent_bytes = 300;
  f.c.refusal_text = "kept only when refused";
  f.c.facts.title = "T";
  f.c.ignored = IgnoredFiles{{"x"}, 1};
  auto s = build_saved_status(f.c);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->film.has_value());
  EXPECT_EQ(s->recipient, "Company");
  EXPECT_EQ(s->total_bytes, 900u);
  EXPECT_EQ(s->completed_bytes, 300u);
  EXPECT_FALSE(s->refusal.has_value());
  EXPECT_EQ(s->facts.title, "T");
  EXPECT_EQ(s->ignored, f.c.ignored);
  EXPECT_EQ(s->updated_at, unix_seconds(f.clock->wall_now()));
  f.c.refused_too_large = true;
  s = build_saved_status(f.c);
  EXPECT_EQ(s->refusal, "kept only when refused");
  EXPECT_TRUE(s->before_upload);
}

// Loading maps a saved status onto the controller. Running and verifying come back as Paused with
// an idle phase, and completed bytes are clamped to the total, here 250 down to 100. A refusal
// without text gets the default sentence. With before_upload set, the source check is marked
// failed instead of the arrival check.
TEST(ApplySavedStatusTest, EachSavedStatusShowsOnTheController) {
  testing::LanguageScope english(Language::English);
  struct Case {
    std::string name;
    std::string status;
    std::string extra;
    TransferPhase phase;
    std::string status_line;
    bool received, refused_too_large, validation_failed;
    ArrivalCheckState arrival;
    SourceCheckState source;
    SavedTransferStatus remembered;
  };
  const std::string refused_default = translate_current("refusal.destination_default");
  const Case cases[] = {
      {"running reads as paused", "running", "", TransferPhase::Idle, "", false, false, false,
       ArrivalCheckState::NotRun, SourceCheckState::NotRun, SavedTransferStatus::Paused},
      {"verifying reads as paused", "verifying", "", TransferPhase::Idle, "", false, false, false,
       ArrivalCheckState::NotRun, SourceCheckState::NotRun, SavedTransferStatus::Paused},
      {"interrupted", "interrupted", "", TransferPhase::Stopped, "", false, false, false,
       ArrivalCheckState::NotRun, SourceCheckState::NotRun, SavedTransferStatus::Interrupted},
      {"received", "received", "", TransferPhase::Received, translate_current("progress.received"),
       true, false, false, ArrivalCheckState::Passed, SourceCheckState::NotRun,
       SavedTransferStatus::Received},
      {"refused with text", "refused", R"(,"refusal":"Bad hash")", TransferPhase::Stopped,
       "Bad hash", false, false, true, ArrivalCheckState::Failed, SourceCheckState::NotRun,
       SavedTransferStatus::Refused},
      {"refused without text", "refused", "", TransferPhase::Stopped, refused_default, false, false,
       true, ArrivalCheckState::Failed, SourceCheckState::NotRun, SavedTransferStatus::Refused},
      {"too large without text", "refused", R"(,"before_upload":true)", TransferPhase::Stopped, "",
       false, true, true, ArrivalCheckState::NotRun, SourceCheckState::Failed,
       SavedTransferStatus::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerFixture f;
    write_file(status_file_path(f.state),
               R"({"recipient":"R","total_bytes":100,"completed_bytes":250,"status":")" + c.status +
                   "\"" + c.extra + R"(,"title":"T","updated_at":9})");
    apply_saved_status(f.c);
    EXPECT_EQ(f.c.total_bytes, 100u);
    EXPECT_EQ(f.c.sent_bytes, 100u);  // never more than the total
    EXPECT_EQ(f.c.phase, c.phase);
    EXPECT_EQ(f.c.status_line, c.status_line);
    EXPECT_EQ(f.c.received, c.received);
    EXPECT_EQ(f.c.refused_too_large, c.refused_too_large);
    EXPECT_EQ(f.c.validation_failed, c.validation_failed);
    EXPECT_EQ(f.c.arrival_check_state, c.arrival);
    EXPECT_EQ(f.c.source_check_state, c.source);
    EXPECT_EQ(f.c.facts.title, "T");
    ASSERT_TRUE(f.c.last_saved_status.has_value());
    EXPECT_EQ(f.c.last_saved_status->status, c.remembered);
    // The loaded status is remembered as the last saved one, but no save time is recorded.
    EXPECT_FALSE(f.c.last_saved_at.has_value());
    if (c.status == "refused" && c.extra.empty()) EXPECT_EQ(f.c.refusal_text, refused_default);
  }
}

// Neither a missing file nor one lacking required keys may touch the controller, including
// last_saved_status.
TEST(ApplySavedStatusTest, AMissingOrInvalidFileChangesNothing) {
  for (std::optional<std::string> content :
       {std::optional<std::string>(), std::optional<std::string>("{\"status\":\"received\"}")}) {
    ControllerFixture f;
    if (content) write_file(status_file_path(f.state), *content);
    apply_saved_status(f.c);
    EXPECT_FALSE(f.c.received);
    EXPECT_FALSE(f.c.last_saved_status.has_value());
  }
}

// Starting from 100 of 1000 bytes written, progress alone is saved only after a whole percent of
// growth or 60 s since the last write. 105 is half a percent and is skipped, 110 is one percent
// and is written, and a drop to 50 is not growth. 112 at 59 s after that write is held, and 115
// one second later is written.
TEST(SaveStatusIfChangedTest, ProgressIsWrittenEveryPercentOrEveryMinuteOtherChangesAtOnce) {
  ControllerFixture f;
  f.c.running = true;
  f.c.total_bytes = 1000;
  f.c.sent_bytes = 100;
  const fs::path file = status_file_path(f.state);
  save_status_if_changed(f.c);  // nothing saved yet: written
  ASSERT_TRUE(fs::exists(file));
  // Reads the bytes back from disk, so the checks see what was written rather than the
  // controller's memory.
  auto written_bytes = [&] { return decode_saved_status(read_file(file))->completed_bytes; };
  EXPECT_EQ(written_bytes(), 100u);

  struct Step {
    std::string name;
    std::uint64_t sent;
    std::chrono::seconds later;
    std::uint64_t on_disk;
  };
  const Step steps[] = {
      {"same bytes", 100, 0s, 100},
      {"10 % to 10.5 %", 105, 10s, 100},
      {"10 % to 11 %", 110, 0s, 110},
      {"a decrease is no growth", 50, 0s, 110},
      {"59 s after the last write", 112, 59s, 110},
      {"60 s after the last write", 115, 1s, 115},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    f.clock->advance(s.later);
    f.c.sent_bytes = s.sent;
    save_status_if_changed(f.c);
    EXPECT_EQ(written_bytes(), s.on_disk);
  }
  // Any other field changes the file at once; a paused status ignores progress.
  f.c.running = false;
  f.c.upload_started = true;
  save_status_if_changed(f.c);
  EXPECT_EQ(decode_saved_status(read_file(file))->status, SavedTransferStatus::Paused);
  // While paused, byte progress alone no longer causes a write: 900 stays off disk until the facts
  // change, and then the whole status goes out, bytes included.
  f.c.sent_bytes = 900;
  save_status_if_changed(f.c);
  EXPECT_EQ(written_bytes(), 115u);
  f.c.facts.durations = {1};
  save_status_if_changed(f.c);
  EXPECT_EQ(written_bytes(), 900u);
}

// With the total at UINT64_MAX, half a percent must still be skipped and two percent written. This
// holds only if the percent comparison avoids wraparound.
TEST(SaveStatusIfChangedTest, HugeCountsDoNotOverflowThePercentRule) {
  ControllerFixture f;
  f.c.running = true;
  f.c.total_bytes = UINT64_MAX;
  f.c.sent_bytes = 0;
  save_status_if_changed(f.c);
  f.c.sent_bytes = UINT64_MAX / 200;  // half a percent: growth * 100 overflows 64 bits
  save_status_if_changed(f.c);
  // last_saved_status mirrors the last write, so it still holds 0 after the skipped half percent.
  EXPECT_EQ(f.c.last_saved_status->completed_bytes, 0u);
  f.c.sent_bytes = UINT64_MAX / 50;  // two percent
  save_status_if_changed(f.c);
  EXPECT_EQ(f.c.last_saved_status->completed_bytes, UINT64_MAX / 50);
}

// A failed save leaves last_saved_status empty, so the next call still sees a change and writes
// once the folder is gone.
TEST(SaveStatusIfChangedTest, AFailedWriteIsRetriedByTheNextCall) {
  ControllerFixture f;
  fs::create_directory(status_file_path(f.state));  // the rename cannot replace a folder
  save_status_if_changed(f.c);
  EXPECT_FALSE(f.c.last_saved_status.has_value());
  fs::remove(status_file_path(f.state));
  save_status_if_changed(f.c);
  EXPECT_TRUE(f.c.last_saved_status.has_value());
  EXPECT_TRUE(fs::exists(status_file_path(f.state)));
}

// While the controller holds a session, the snapshot comes from the controller and that session,
// and the entry's stored status is ignored. stop_requested marks it stopping, and a running
// controller is neither idle nor finished. Once the session is dropped, the entry's stored status
// is used, and Received counts as finished.
TEST(SnapshotTest, TheLiveStatusWinsOverTheEntrysOwnSnapshot) {
  ControllerFixture f;
  // The controller is moved into the entry, so from here on only entry.controller is used.
  SessionEntry entry{std::move(f.c), std::string(kId), SavedStatus{}, std::nullopt};
  entry.status.status = SavedTransferStatus::Received;
  entry.status.recipient = "from disk";
  entry.controller.running = true;
  entry.controller.stop_requested = true;
  auto live = snapshot_transfer_status(entry);
  EXPECT_EQ(live.id, kId);
  EXPECT_EQ(live.status.status, SavedTransferStatus::Running);
  EXPECT_EQ(live.status.recipient, "Cinéma Lux");
  EXPECT_FALSE(live.idle);
  EXPECT_TRUE(live.stopping);
  EXPECT_TRUE(live.unfinished);
  entry.controller.session.reset();
  auto kept = snapshot_transfer_status(entry);
  EXPECT_EQ(kept.status.status, SavedTransferStatus::Received);
  EXPECT_EQ(kept.status.recipient, "from disk");
  EXPECT_FALSE(kept.idle);
  EXPECT_FALSE(kept.unfinished);
}

// The snapshot as a View reads it (`transfer_snapshot_ref`), by value: read from the session
// for a View built once, from a kept copy for the View after a tick; the two must agree.
TransferSnapshot read_through(const TransferSnapshotRef& ref) {
  TransferSnapshot out;
  out.id = *ref.id;
  // Only film may be null, for an absent film; id, recipient and facts are dereferenced without a
  // check.
  if (ref.film != nullptr) out.status.film = *ref.film;
  out.status.recipient = *ref.recipient;
  out.status.facts = *ref.facts;
  out.status.total_bytes = ref.total_bytes;
  out.status.completed_bytes = ref.completed_bytes;
  out.status.status = ref.status;
  out.stopping = ref.stopping;
  out.idle = ref.idle;
  out.unfinished = ref.unfinished;
  return out;
}

// A snapshot brought up to date in place is the snapshot taken afresh, and it says whether
// anything that a snapshot carries changed: the View keeps the rows of sessions whose snapshot
// did not change, so a missed change would leave a stale row, and a reported non-change would
// rebuild rows on every publication.
TEST(SnapshotTest, ARefreshedSnapshotIsTheFreshOneAndReportsExactlyItsChanges) {
  struct Case {
    const char* what;
    void (*change)(SessionEntry&);
    bool changed;
  };
  // The changes accumulate on one entry, so their order matters. The film is blanked and then
  // restored, and the entry's own fields begin to count only after the controller's session is
  // dropped. Ignored files and the entry's updated_at are never part of a snapshot.
  const Case cases[] = {
      {.what = "nothing", .change = [](SessionEntry&) {}, .changed = false},
      {.what = "bytes sent",
       .change = [](SessionEntry& e) { e.controller.sent_bytes += 10; },
       .changed = true},
      {.what = "total bytes",
       .change = [](SessionEntry& e) { e.controller.total_bytes += 10; },
       .changed = true},
      {.what = "a run started",
       .change = [](SessionEntry& e) { e.controller.running = true; },
       .changed = true},
      {.what = "a stop asked",
       .change = [](SessionEntry& e) { e.controller.stop_requested = true; },
       .changed = true},
      {.what = "received",
       .change = [](SessionEntry& e) { e.controller.received = true; },
       .changed = true},
      {.what = "the film made blank",
       .change = [](SessionEntry& e) { e.controller.session->context.film = "  "; },
       .changed = true},
      {.what = "the film back",
       .change = [](SessionEntry& e) { e.controller.session->context.film = "Le Film"; },
       .changed = true},
      {.what = "the recipient made blank: the company stands in",
       .change = [](SessionEntry& e) { e.controller.session->context.recipient_name = ""; },
       .changed = true},
      {.what = "the company renamed",
       .change = [](SessionEntry& e) { e.controller.session->company.name = "Other"; },
       .changed = true},
      {.what = "the facts title",
       .change = [](SessionEntry& e) { e.controller.facts.title = "Title"; },
       .changed = true},
      {.what = "an audio language",
       .change = [](SessionEntry& e) { e.controller.facts.audio_languages.push_back("fr"); },
       .changed = true},
      {.what = "ignored files, never carried",
       .change = [](SessionEntry& e) { e.controller.ignored = IgnoredFiles{{"x.txt"}, 1}; },
       .changed = false},
      {.what = "the entry's own status while the controller holds one",
       .change = [](SessionEntry& e) { e.status.completed_bytes = 999; },
       .changed = false},
      {.what = "the controller's session gone: the entry's own status",
       .change = [](SessionEntry& e) { e.controller.session.reset(); },
       .changed = true},
      {.what = "the entry's own bytes",
       .change = [](SessionEntry& e) { e.status.completed_bytes = 5; },
       .changed = true},
      {.what = "the entry's own film gone",
       .change = [](SessionEntry& e) { e.status.film.reset(); },
       .changed = true},
      {.what = "the entry's own facts",
       .change = [](SessionEntry& e) { e.status.facts.kind = "TLR"; },
       .changed = true},
      {.what = "the entry's own time, never carried",
       .change = [](SessionEntry& e) { e.status.updated_at += 60; },
       .changed = false},
      {.what = "another id",
       .change = [](SessionEntry& e) { e.id = "another"; },
       .changed = true},
  };
  ControllerFixture f;
  // sample_status gives the entry its own stored status, which counts only once the controller's
  // session is gone.
  SessionEntry entry{std::move(f.c), std::string(kId), sample_status(), std::nullopt};
  entry.controller.facts.audio_languages = {"en"};
  TransferSnapshot kept = snapshot_transfer_status(entry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(entry);
    const TransferSnapshot fresh = snapshot_transfer_status(entry);
    EXPECT_EQ(fresh != kept, c.changed) << "the case itself";
    // refresh must report exactly what the fresh comparison shows and leave kept equal to fresh. A
    // second refresh must then report nothing, so a refresh that always returns true fails here.
    EXPECT_EQ(refresh_transfer_snapshot(kept, entry), c.changed);
    EXPECT_EQ(kept, fresh);
    EXPECT_FALSE(refresh_transfer_snapshot(kept, entry)) << "a second refresh";
    // The ref read from the live session and the ref read from the kept copy must both match the
    // fresh snapshot.
    EXPECT_EQ(read_through(transfer_snapshot_ref(entry)), fresh) << "read from the session";
    EXPECT_EQ(read_through(transfer_snapshot_ref(kept)), fresh) << "read from the copy";
  }
  // A snapshot of another session altogether, and an empty one, become this one.
  ControllerFixture other;
  SessionEntry second{std::move(other.c), "second", sample_status(), std::nullopt};
  second.controller.running = true;
  // Starting from another session's snapshot or from an empty one, refresh must report a change
  // and end equal to this entry's snapshot, which means the id is compared along with the fields.
  for (TransferSnapshot start : {snapshot_transfer_status(second), TransferSnapshot{}}) {
    EXPECT_TRUE(refresh_transfer_snapshot(start, entry));
    EXPECT_EQ(start, snapshot_transfer_status(entry));
  }
}

}  // namespace
}  // namespace reelhaul
