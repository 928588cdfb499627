// The delivery screen of one controller: current step, step statuses, card and its flags,
// transfer card progress, file rows, remaining time, footer and images.
#include "view/session_view.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "view/view_json.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using S = StepStatus;

// A controller with an open session and a chosen folder, in phase Ready, nothing started.
TransferController with_session() {
  // Fields not set here keep their defaults; source_check among them reads as on in the cases
  // below.
  TransferController c;
  c.session = SessionSummary{};
  c.session->company.name = "Cinemas Inc";
  c.session->context.recipient_name = "Screen One";
  c.options = TransferOptions{};
  c.options->folder = "/dcp/Film_FTR";
  c.phase = TransferPhase::Ready;
  return c;
}

// setup runs on a fresh with_session controller; current is the expected current_step_index, which
// is 5, one past the last step, once received; card is the text from card_kind_text.
struct ControllerCase {
  const char* name;
  std::function<void(TransferController&)> setup;
  std::size_t current;
  std::array<StepStatus, 5> steps;
  const char* card;
};

// Traces every phase through the five steps and the card kind. Examples: with no session, step 1
// is current and the card is empty; a failed source check puts the failure on step 3 with a
// refused card; once received, every step is Done.
TEST(SessionView, CurrentStepStatusesAndCardKind) {
  const ControllerCase cases[] = {
      {.name = "front controller without a session",
       .setup = [](TransferController& c) { c = TransferController{}; },
       .current = 0,
       .steps = {S::Current, S::Upcoming, S::Upcoming, S::Upcoming, S::Upcoming},
       .card = "empty"},
      {.name = "folder chosen, source check on",
       .setup = [](TransferController&) {},
       .current = 1,
       .steps = {S::Done, S::Current, S::Upcoming, S::Upcoming, S::Upcoming},
       .card = "folder"},
      {.name = "folder chosen, source check off, nothing started",
       .setup = [](TransferController& c) { c.source_check = false; },
       .current = 1,
       .steps = {S::Done, S::Current, S::SkippedWarning, S::Upcoming, S::Upcoming},
       .card = "folder"},
      {.name = "running with the source check off, upload not started",
       .setup =
           [](TransferController& c) {
             // With the check off, running jumps straight to step 4, and step 3 turns from
             // SkippedWarning into plain Skipped.
             c.source_check = false;
             c.running = true;
             c.phase = TransferPhase::Checking;
           },
       .current = 3,
       .steps = {S::Done, S::Done, S::Skipped, S::Current, S::Upcoming},
       .card = "transfer"},
      {.name = "scan before the source check",
       .setup =
           [](TransferController& c) {
             // Running with source_check_state still at its default keeps step 3 current for the
             // scan that comes before the check.
             c.running = true;
             c.phase = TransferPhase::Checking;
           },
       .current = 2,
       .steps = {S::Done, S::Done, S::Current, S::Upcoming, S::Upcoming},
       .card = "transfer"},
      {.name = "source check running",
       .setup =
           [](TransferController& c) {
             c.running = true;
             c.phase = TransferPhase::Checking;
             c.source_check_state = SourceCheckState::Running;
           },
       .current = 2,
       .steps = {S::Done, S::Done, S::Current, S::Upcoming, S::Upcoming},
       .card = "transfer"},
      {.name = "source check failed",
       .setup =
           [](TransferController& c) {
             // Not running, but the failed check alone is enough for the refused card.
             c.phase = TransferPhase::Stopped;
             c.source_check_state = SourceCheckState::Failed;
           },
       .current = 2,
       .steps = {S::Done, S::Done, S::Failed, S::Upcoming, S::Upcoming},
       .card = "refused"},
      {.name = "uploading after a passed check",
       .setup =
           [](TransferController& c) {
             c.running = true;
             c.upload_started = true;
             c.phase = TransferPhase::Uploading;
             c.source_check_state = SourceCheckState::Passed;
           },
       .current = 3,
       .steps = {S::Done, S::Done, S::Done, S::Current, S::Upcoming},
       .card = "transfer"},
      {.name = "paused upload with the check skipped",
       .setup =
           [](TransferController& c) {
             // Not running, yet upload_started keeps step 4 current and the transfer card shown
             // while paused.
             c.upload_started = true;
             c.phase = TransferPhase::Paused;
             c.source_check_state = SourceCheckState::Skipped;
           },
       .current = 3,
       .steps = {S::Done, S::Done, S::Skipped, S::Current, S::Upcoming},
       .card = "transfer"},
      {.name = "refused during the upload as too large",
       .setup =
           [](TransferController& c) {
             // refused_in_transfer puts the failure on step 4; step 3 still shows SkippedWarning
             // because the check was off.
             c.source_check = false;
             c.phase = TransferPhase::Stopped;
             c.refused_in_transfer = true;
             c.refused_too_large = true;
           },
       .current = 3,
       .steps = {S::Done, S::Done, S::SkippedWarning, S::Failed, S::Upcoming},
       .card = "refused"},
      {.name = "arrival check under way",
       .setup =
           [](TransferController& c) {
             c.running = true;
             c.upload_started = true;
             c.phase = TransferPhase::ArrivalCheck;
             c.source_check_state = SourceCheckState::Passed;
             c.arrival_check_state = ArrivalCheckState::Running;
           },
       .current = 4,
       .steps = {S::Done, S::Done, S::Done, S::Done, S::Current},
       .card = "arrival"},
      {.name = "arrival check interrupted",
       .setup =
           [](TransferController& c) {
             // An interrupted arrival check keeps step 5 current but falls back to the transfer
             // card, not the arrival card.
             c.upload_started = true;
             c.phase = TransferPhase::ArrivalCheck;
             c.source_check_state = SourceCheckState::Passed;
             c.arrival_check_state = ArrivalCheckState::Interrupted;
           },
       .current = 4,
       .steps = {S::Done, S::Done, S::Done, S::Done, S::Current},
       .card = "transfer"},
      {.name = "refused on arrival",
       .setup =
           [](TransferController& c) {
             c.upload_started = true;
             c.phase = TransferPhase::Stopped;
             c.source_check_state = SourceCheckState::Passed;
             c.arrival_check_state = ArrivalCheckState::Failed;
           },
       .current = 4,
       .steps = {S::Done, S::Done, S::Done, S::Done, S::Failed},
       .card = "refused"},
      {.name = "received",
       .setup =
           [](TransferController& c) {
             // received alone makes every step Done and moves the current index past the end.
             c.received = true;
             c.upload_started = true;
             c.phase = TransferPhase::Received;
             c.source_check_state = SourceCheckState::Passed;
             c.arrival_check_state = ArrivalCheckState::Passed;
           },
       .current = 5,
       .steps = {S::Done, S::Done, S::Done, S::Done, S::Done},
       .card = "transfer"},
      {.name = "stopped before anything started",
       .setup = [](TransferController& c) { c.phase = TransferPhase::Stopped; },
       .current = 1,
       .steps = {S::Done, S::Current, S::Upcoming, S::Upcoming, S::Upcoming},
       .card = "folder"},
  };
  // Each case starts from a new controller, so one setup never carries into the next.
  for (const ControllerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TransferController controller = with_session();
    c.setup(controller);
    EXPECT_EQ(current_step_index(controller), c.current);
    std::vector<Step> steps = build_steps(controller);
    ASSERT_EQ(steps.size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) {
      // Step numbers are 1-based, while current_step_index is 0-based.
      EXPECT_EQ(steps[i].number, i + 1);
      EXPECT_EQ(steps[i].status, c.steps[i]) << "step " << i + 1;
    }
    EXPECT_EQ(card_kind_text(build_session_view(controller).card), c.card);
  }
}

// Without a session the product name fills the window title and identity, and there is no film
// panel.
TEST(SessionView, StepLabelsTitleAndIdentity) {
  View front = build_session_view(TransferController{});
  EXPECT_EQ(front.window_title, "Reelhaul");
  EXPECT_EQ(front.identity.name, "Reelhaul");
  EXPECT_FALSE(front.identity.environment);
  EXPECT_FALSE(front.film);
  EXPECT_EQ(front.screen, ViewScreen::Delivery);
  EXPECT_EQ(front.steps[0].label, "Invitation");
  EXPECT_EQ(front.steps[4].label, "Arrival check");
  EXPECT_EQ(front.texts.title, "Uploads");

  TransferController c = with_session();
  // A blank recipient name is ignored, so the identity falls back to the company name.
  c.session->context.recipient_name = " \t";
  // Only the exact value "preprod" shows the staging label; "preproduction" shows none.
  c.config.environment = "preprod";
  View view = build_session_view(c);
  EXPECT_EQ(view.identity.name, "Cinemas Inc");
  EXPECT_EQ(view.window_title, "Cinemas Inc \u00b7 powered by Reelhaul");
  EXPECT_EQ(view.identity.environment, "Staging environment");
  c.config.environment = "preproduction";
  EXPECT_FALSE(build_session_view(c).identity.environment);
}

// Blank instructions count as none; the size tag divides by 10^9, so 2,000,000,000 bytes reads
// "2.0 GB".
TEST(SessionView, FilmPanel) {
  TransferController c = with_session();
  c.session->context.film = "The Film";
  c.session->context.distributor = "Northwind";
  c.session->context.instructions = "  ";
  c.facts.kind = "FTR";
  c.total_bytes = 2'000'000'000;
  View view = build_session_view(c);
  ASSERT_TRUE(view.film);
  EXPECT_EQ(view.film->title, "The Film");
  EXPECT_EQ(view.film->distributor_name, "Northwind");
  EXPECT_FALSE(view.film->instructions);
  EXPECT_FALSE(view.film->note);
  EXPECT_EQ(view.film->tags,
            (std::vector<Tag>{{"FTR", TagTone::Kind}, {"2.0 GB", TagTone::Detail}}));
  // Once a distributor logo is set, the name is left out of the panel.
  c.distributor_logo_image = "data:image/png;base64,AA==";
  EXPECT_FALSE(build_session_view(c).film->distributor_name);  // the logo is shown instead
}

// A started upload locks the choice and the toggle, offers "Resume" and drops the warning. A
// running update check blocks toggling and starting. Without a folder, starting is blocked. The
// warning appears only while the check is off and nothing is resuming.
TEST(SessionView, FolderCardFlags) {
  struct Case {
    const char* name;
    std::function<void(TransferController&)> setup;
    bool can_choose, can_toggle, can_start;
    const char* start_label;
    bool warning;
  };
  const Case cases[] = {
      {"ready, check on", [](TransferController&) {}, true, true, true, "Check and send", false},
      {"ready, check off", [](TransferController& c) { c.source_check = false; }, true, true, true,
       "Send", true},
      {"ready to resume, check off",
       [](TransferController& c) {
         c.source_check = false;
         c.upload_started = true;
       },
       false, false, true, "Resume", false},
      {"ready while the update check runs", [](TransferController& c) { c.update_checking = true; },
       true, false, false, "Check and send", false},
      {"ready without a folder", [](TransferController& c) { c.options.reset(); }, true, true,
       false, "Check and send", false},
      {"idle while the update check runs",
       [](TransferController& c) {
         c.phase = TransferPhase::Idle;
         c.update_checking = true;
       },
       true, false, false, "Check and send", false},
      {"stopped, check off",
       [](TransferController& c) {
         c.phase = TransferPhase::Stopped;
         c.source_check = false;
       },
       true, true, true, "Send", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferController controller = with_session();
    c.setup(controller);
    Card card = build_session_card(controller);
    const auto* folder = std::get_if<FolderCard>(&card);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->can_choose, c.can_choose);
    EXPECT_EQ(folder->can_toggle, c.can_toggle);
    EXPECT_EQ(folder->can_start, c.can_start);
    EXPECT_EQ(folder->start_label, c.start_label);
    EXPECT_EQ(folder->warning.has_value(), c.warning);
    EXPECT_FALSE(folder->note);
  }
}

// The heading depends on which check failed, and the status line becomes the reason; only a source
// refusal offers its two final flags.
TEST(SessionView, RefusedCards) {
  TransferController arrival = with_session();
  arrival.upload_started = true;
  arrival.arrival_check_state = ArrivalCheckState::Failed;
  arrival.status_line = "Hash mismatch";
  // The phase is still Ready here; the failed arrival check alone yields the refused card.
  Card card = build_session_card(arrival);
  ASSERT_TRUE(std::holds_alternative<RefusedCard>(card));
  EXPECT_EQ(std::get<RefusedCard>(card), (RefusedCard{"Refused by the recipient", "Hash mismatch",
                                                      "/dcp/Film_FTR", false, false}));

  TransferController source = with_session();
  source.source_check_state = SourceCheckState::Failed;
  source.status_line = "Missing file";
  EXPECT_EQ(
      std::get<RefusedCard>(build_session_card(source)),
      (RefusedCard{"Refused before the upload", "Missing file", "/dcp/Film_FTR", true, true}));
  // A too-large refusal or a running update check each withdraw the retry, and a started upload
  // withdraws the choice of folder.
  source.refused_too_large = true;
  EXPECT_FALSE(std::get<RefusedCard>(build_session_card(source)).can_retry);
  source.refused_too_large = false;
  source.update_checking = true;
  EXPECT_FALSE(std::get<RefusedCard>(build_session_card(source)).can_retry);
  source.update_checking = false;
  source.upload_started = true;
  EXPECT_FALSE(std::get<RefusedCard>(build_session_card(source)).can_choose);
}

// Received forces 100% and full rows whatever was counted. The size label divides by 1000, so
// 3,000 bytes is "3.0 kB", and the cloud block is hidden though in_cloud is set.
TEST(TransferCard, ReceivedShowsEverythingDone) {
  TransferController c = with_session();
  c.received = true;
  c.phase = TransferPhase::Received;
  c.total_bytes = 3'000;
  c.sent_bytes = 1'000;  // whatever was counted, received is all of it
  c.files = {{"a.mxf", 2'000, 500, true}, {"empty.xml", 0, 0, false}};
  c.in_cloud = InCloudFiles{1, 100};
  TransferCard card = build_transfer_card(c, folder_text(c));
  EXPECT_EQ(card.title, "DCP received");
  EXPECT_EQ(card.percent, 100);
  EXPECT_EQ(card.fraction, 1.0F);
  EXPECT_EQ(card.size_label, "3.0 kB / 3.0 kB");
  EXPECT_TRUE(card.files_folded);
  EXPECT_FALSE(card.cloud);
  EXPECT_FALSE(card.can_resume);
  EXPECT_FALSE(card.detail_label);
  for (const FileRow& file : card.files) {
    EXPECT_EQ(file.state, FileState::Sent) << file.name;
    EXPECT_EQ(file.fraction, 1.0F);
  }
}

// 50,000,000 of 200,000,000 bytes gives 25%, and 150,000,000 bytes left at 2,500,000 B/s gives 60
// s. An empty file already named by an event counts as Sent at full fraction; reel.mxf at 50 of
// 150 MB gives 1/3.
TEST(TransferCard, UploadingWithRateAndFiles) {
  TransferController c = with_session();
  c.running = true;
  c.upload_started = true;
  c.phase = TransferPhase::Uploading;
  c.total_bytes = 200'000'000;
  c.sent_bytes = 50'000'000;
  c.file_count = 3;
  c.files_done = 1;
  c.rate = 2'500'000.0;
  c.detail_text = "reel.mxf";
  c.files = {{"ASSETMAP.xml", 0, 0, true},
             {"reel.mxf", 150'000'000, 50'000'000, true},
             {"sound.mxf", 50'000'000, 0, false},
             {"empty.txt", 0, 0, false}};
  c.ignored = IgnoredFiles{{"notes.txt"}, 1};
  TransferCard card = build_transfer_card(c, folder_text(c));
  EXPECT_EQ(card.title, "Sending");
  EXPECT_EQ(card.folder, "/dcp/Film_FTR");
  EXPECT_EQ(card.percent, 25);
  EXPECT_EQ(card.fraction, 0.25F);
  EXPECT_EQ(card.size_label, "50.0 MB / 200.0 MB");
  EXPECT_EQ(card.rate, "2.5 MB/s");
  EXPECT_EQ(card.detail_label, "1 of 3 files \u00b7 0.05 GB of 0.20 GB");
  EXPECT_EQ(card.remaining, "Time remaining: 1 min");  // 60 s exactly
  EXPECT_FALSE(card.status);
  EXPECT_FALSE(card.notice);
  EXPECT_TRUE(card.moving);
  EXPECT_TRUE(card.can_pause);
  EXPECT_FALSE(card.can_resume);
  ASSERT_TRUE(card.ignored);
  EXPECT_EQ(card.ignored->tone, NoticeTone::Info);
  ASSERT_EQ(card.files.size(), 4U);
  EXPECT_EQ(card.files[0], (FileRow{"ASSETMAP.xml", "0 B", 1.0F, false, FileState::Sent}));
  EXPECT_EQ(card.files[1].state, FileState::Sending);
  EXPECT_TRUE(card.files[1].moving);
  EXPECT_FLOAT_EQ(card.files[1].fraction, 1.0F / 3.0F);
  EXPECT_EQ(card.files[2], (FileRow{"sound.mxf", "50.0 MB", 0.0F, false, FileState::Waiting}));
  EXPECT_EQ(card.files[3].state, FileState::Waiting);  // empty but not named by an event yet

  // A pause asked: nothing moves any more, and the notice says so.
  c.stop_requested = true;
  // With a pause requested, nothing moves, the pause button goes away, and an info notice appears.
  card = build_transfer_card(c, folder_text(c));
  EXPECT_FALSE(card.moving);
  EXPECT_FALSE(card.files[1].moving);
  EXPECT_TRUE(card.pausing);
  EXPECT_FALSE(card.can_pause);
  EXPECT_EQ(card.notice, (Notice{NoticeTone::Info, "Pausing after the current part\u2026"}));

  // Waiting for the network: no rate, the status line as a warning.
  c.stop_requested = false;
  // A network issue hides the rate and shows the status line as a warning.
  c.network_issue = NetworkIssue::Offline;
  c.status_line = "Offline, next try in 30 s";
  card = build_transfer_card(c, folder_text(c));
  EXPECT_FALSE(card.rate);
  EXPECT_FALSE(card.moving);
  EXPECT_EQ(card.notice, (Notice{NoticeTone::Warning, "Offline, next try in 30 s"}));
}

// While paused, both a partly sent file and the file named in detail_text show Paused; an
// untouched file stays Waiting.
TEST(TransferCard, PausedAndHashingProgress) {
  TransferController paused = with_session();
  paused.upload_started = true;
  paused.phase = TransferPhase::Paused;
  paused.total_bytes = 1'000;
  paused.sent_bytes = 400;
  paused.detail_text = "b";
  paused.files = {{"a", 500, 400, true}, {"b", 500, 0, true}, {"c", 500, 0, false}};
  paused.notice = Notice{NoticeTone::Warning, "Stopped"};
  TransferCard card = build_transfer_card(paused, folder_text(paused));
  EXPECT_EQ(card.title, "Upload paused");
  EXPECT_EQ(card.detail_label, "Keep the DCP folder in place until the upload is finished.");
  EXPECT_FALSE(card.rate);
  EXPECT_FALSE(card.remaining);
  EXPECT_TRUE(card.can_resume);
  EXPECT_EQ(card.notice, paused.notice);
  EXPECT_EQ(card.files[0].state, FileState::Paused);  // partly sent
  EXPECT_EQ(card.files[1].state, FileState::Paused);  // the current file
  EXPECT_EQ(card.files[2].state, FileState::Waiting);

  TransferController hashing = with_session();
  hashing.running = true;
  hashing.phase = TransferPhase::Checking;
  hashing.source_check_state = SourceCheckState::Running;
  // While hashing, the percent and size label come from hash_progress, not from total_bytes: 3 of
  // 4 MB gives 75%.
  hashing.hash_progress = ByteProgress{3'000'000, 4'000'000};
  hashing.total_bytes = 9'000'000;
  hashing.detail_text = "reel.mxf";
  hashing.status_line = "Checking";
  card = build_transfer_card(hashing, folder_text(hashing));
  EXPECT_EQ(card.title, "Checking the DCP");
  EXPECT_EQ(card.percent, 75);
  EXPECT_EQ(card.size_label, "3.0 MB / 4.0 MB");
  EXPECT_EQ(card.detail_label, "reel.mxf");
  EXPECT_EQ(card.status, "Checking");

  // A zero total gives 0% but a full bar.
  hashing.hash_progress = ByteProgress{5, 0};  // nothing to hash: no division by zero
  card = build_transfer_card(hashing, folder_text(hashing));
  EXPECT_EQ(card.percent, 0);
  EXPECT_EQ(card.fraction, 1.0F);

  // Scanning with a known size: no percent outside the hashing.
  hashing.source_check_state = SourceCheckState::NotRun;
  hashing.hash_progress.reset();
  card = build_transfer_card(hashing, folder_text(hashing));
  EXPECT_EQ(card.title, "Reading the folder");
  EXPECT_FALSE(card.percent);
  EXPECT_EQ(card.fraction, 0.0F);
  EXPECT_EQ(card.size_label, "0 B / 9.0 MB");

  // A passed check keeps its heading while the upload is prepared; a skipped one never had it.
  hashing.source_check_state = SourceCheckState::Passed;
  EXPECT_EQ(build_transfer_card(hashing, folder_text(hashing)).title, "Checking the DCP");
  hashing.source_check_state = SourceCheckState::Skipped;
  EXPECT_EQ(build_transfer_card(hashing, folder_text(hashing)).title, "Reading the folder");

  // Nothing known of the size.
  hashing.total_bytes = 0;
  EXPECT_EQ(build_transfer_card(hashing, folder_text(hashing)).size_label, "");
}

// Seconds are whole (119 bytes at 2 B/s is 59 s), and anything under 60 s reads "less than a
// minute". With no positive rate and bytes still left, the text is "calculating". 61 s reads "2
// min", and 3 h 5 min 59 s reads "3 h 05 min". The cap is 87,600 h, ten 365-day years.
TEST(RemainingTime, EstimateAndText) {
  struct Case {
    std::optional<double> rate;
    std::uint64_t remaining;
    const char* text;
  };
  const Case cases[] = {
      {.rate = 1e6, .remaining = 0, .text = "less than a minute"},
      {.rate = std::nullopt, .remaining = 0, .text = "less than a minute"},
      {.rate = std::nullopt, .remaining = 5, .text = "calculating\u2026"},
      {.rate = 0.0, .remaining = 5, .text = "calculating\u2026"},
      {.rate = -3.0, .remaining = 5, .text = "calculating\u2026"},
      {.rate = 1.0, .remaining = 59, .text = "less than a minute"},
      {.rate = 1.0, .remaining = 60, .text = "1 min"},
      {.rate = 1.0, .remaining = 61, .text = "2 min"},
      {.rate = 1.0, .remaining = 120, .text = "2 min"},
      {.rate = 1.0, .remaining = 3'599, .text = "60 min"},
      {.rate = 1.0, .remaining = 3'600, .text = "1 h 00 min"},
      {.rate = 1.0, .remaining = 3 * 3'600 + 5 * 60 + 59, .text = "3 h 05 min"},
      {.rate = 2.0, .remaining = 119, .text = "less than a minute"},     // 59.5 s: whole seconds
      {.rate = 1e-9, .remaining = 1'000'000, .text = "87,600 h 00 min"},  // capped at ten years
      {.rate = 1.0, .remaining = UINT64_MAX, .text = "87,600 h 00 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TransferController controller;
    controller.rate = c.rate;
    EXPECT_EQ(remaining_time_text(estimate_remaining_time(controller, c.remaining)), c.text);
  }
  TransferController controller;
  controller.rate = 3.0;
  // 1 byte at 3 B/s gives one third of a second, kept to the nanosecond.
  EXPECT_EQ(estimate_remaining_time(controller, 1), std::chrono::nanoseconds(333'333'333));
}

// The build line appears only when config.build is set; notes that are only whitespace leave the
// offer text the same as no notes.
TEST(SessionView, FooterAndUpdateTexts) {
  TransferController c;
  Footer footer = build_footer(c);
  EXPECT_EQ(footer.version, "Version 1.0.5");
  EXPECT_FALSE(footer.build);
  EXPECT_EQ(footer.update_status, "Automatic updates are not available in this version.");
  EXPECT_FALSE(footer.can_check_updates);
  EXPECT_FALSE(footer.offer);

  c.config.build = "42";
  c.update_offer = UpdateOffer{"1.1.0", std::nullopt, 1};
  footer = build_footer(c);
  EXPECT_EQ(footer.build, "Build 42");
  EXPECT_EQ(footer.offer,
            "Version 1.1.0 is available.\n\nDownload the new version and replace this copy of "
            "Reelhaul with it.");
  c.update_offer->notes = "Faster uploads.";
  EXPECT_EQ(build_footer(c).offer,
            "Version 1.1.0 is available.\n\nFaster uploads.\n\nDownload the new version and "
            "replace this copy of Reelhaul with it.");
  c.update_offer->notes = " \n";
  EXPECT_EQ(build_footer(c).offer, footer.offer);

  EXPECT_EQ(update_status_text(UpdateState::Checking), "Checking for updates\u2026");
  EXPECT_EQ(update_status_text(UpdateState::Available), "An update is available.");
  EXPECT_EQ(update_status_text(UpdateState::Latest), "Reelhaul is up to date.");
  EXPECT_EQ(update_status_text(UpdateState::Unavailable), "Updates could not be checked.");
}

// Without a session, every image is withheld, but the generation still carries image_epoch.
TEST(SessionView, ImagesOnlyWithASession) {
  TransferController c;
  c.logo_image = "logo";
  c.poster_image = "poster";
  c.distributor_logo_image = "distributor";
  c.image_epoch = 7;
  Artwork none = controller_artwork(c);
  EXPECT_EQ(none.generation, 7U);
  EXPECT_FALSE(none.logo);
  EXPECT_FALSE(none.poster);
  EXPECT_FALSE(none.distributor_logo);
  c.session = SessionSummary{};
  Artwork shown = controller_artwork(c);
  EXPECT_EQ(shown.logo, "logo");
  EXPECT_EQ(shown.poster, "poster");
  EXPECT_EQ(shown.distributor_logo, "distributor");
  EXPECT_TRUE(shown.thumbnails.empty());
}

}  // namespace
}  // namespace reelhaul
