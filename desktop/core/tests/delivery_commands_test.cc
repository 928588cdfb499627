// The list's and the Authorization screen's commands on deliveries and authorizations: id
// normalisation, the order of their checks, their notices and the jobs they start.
#include <gtest/gtest.h>

#include <cctype>

#include "i18n/translate.h"
#include "support/workspace_harness.h"
#include "workspace/delivery_commands.h"

namespace reelhaul {
namespace {

using testing::authorization_record;
using testing::delivery_record;
using testing::organization_record;
using testing::profile_record;
using testing::test_session_id;
using testing::WorkspaceHarness;

// Surrounds the id with a space, a tab and an em space, and upper-cases its ASCII letters. The
// commands trim Unicode whitespace and lower-case ids, as the jobs and fields checked below hold
// the plain id. The cast to unsigned char keeps std::toupper's argument in range for the em
// space's bytes.
std::string shouted(const std::string& id) {
  std::string out = " \t" + id + "\xE2\x80\x83";  // an em space after
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// Expected notices carry the text in the current language, so they compare equal to what the
// commands build.
Notice info(std::string_view key) {
  return Notice{NoticeTone::Info, translate_current(key)};
}

Notice error(std::string_view key) {
  return Notice{NoticeTone::Error, translate_current(key)};
}

// set_filter keeps an organisation only when a listed delivery or authorization carries it. An
// organisation known only from a local session, or nullopt, clears the filter.
TEST(DeliveryCommandsTest, FilterKeepsOnlyAnOrganisationOfTheLists) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.deliveries.push_back(delivery_record(test_session_id(1), "pending", std::nullopt, "org-d"));
  ws.authorizations.push_back(authorization_record(test_session_id(2), "active", "org-a"));
  h.add_session(test_session_id(3)).organization = OrganizationRef{"org-s", "S"};
  ws.set_filter("org-a");
  EXPECT_EQ(ws.organization_filter, "org-a");
  ws.set_filter("org-d");
  EXPECT_EQ(ws.organization_filter, "org-d");
  ws.set_filter("org-s");  // only a session carries it
  EXPECT_FALSE(ws.organization_filter);
  ws.set_filter("org-d");
  ws.set_filter(std::nullopt);
  EXPECT_FALSE(ws.organization_filter);
}

TEST(DeliveryCommandsTest, OpenDelivery) {
  const std::string id = test_session_id(0xAB);
  // Each case starts from a listed pending delivery with an idle front. An id that is not listed
  // still sends a grant request, while expired, revoked, abandoned and abandoning deliveries only
  // get their own notice. A busy front, or another delivery already opening, shows the opening
  // notice but starts no request.
  struct Case {
    const char* name;
    std::string argument;
    std::string state = "pending";
    bool listed = true;
    bool busy_front = false;
    bool already_opening = false;
    std::optional<Notice> notice;
    bool requests = false;
  };
  const Case cases[] = {
      {.name = "pending", .argument = id, .notice = info("list.opening"), .requests = true},
      {.name = "capitals and spaces",
       .argument = shouted(id),
       .notice = info("list.opening"),
       .requests = true},
      {.name = "not listed",
       .argument = id,
       .listed = false,
       .notice = info("list.opening"),
       .requests = true},
      {.name = "expired", .argument = id, .state = "expired", .notice = info("delivery.expired")},
      {.name = "revoked", .argument = id, .state = "revoked", .notice = info("delivery.revoked")},
      {.name = "abandoned",
       .argument = id,
       .state = "abandoned",
       .notice = info("delivery.abandoned")},
      {.name = "abandoning",
       .argument = id,
       .state = "abandoning",
       .notice = info("delivery.abandoning")},
      {.name = "not a uuid", .argument = "not-a-uuid", .notice = std::nullopt},
      {.name = "front busy", .argument = id, .busy_front = true, .notice = info("list.opening")},
      {.name = "another opening",
       .argument = id,
       .already_opening = true,
       .notice = info("list.opening")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    if (c.listed) ws.deliveries.push_back(delivery_record(id, c.state));
    ws.front.update_checking = c.busy_front;
    if (c.already_opening) ws.opening_delivery = test_session_id(1);
    // The stale notice and remove confirmation show that every call replaces the list notice and
    // drops the remove confirmation whatever the outcome; an argument that is not a uuid leaves no
    // notice at all.
    ws.list_notice = Notice{NoticeTone::Error, "old"};
    ws.remove_confirmation = test_session_id(2);
    ws.open_delivery(c.argument);
    EXPECT_EQ(ws.list_notice, c.notice);
    EXPECT_FALSE(ws.remove_confirmation);
    EXPECT_TRUE(ws.screen.is(ScreenKind::List));
    if (c.requests) {
      // The request carries the normalised id, which also becomes opening_delivery.
      EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_request_grant", {id}}}));
      EXPECT_EQ(ws.opening_delivery, id);
      EXPECT_TRUE(ws.opening);
    } else {
      EXPECT_TRUE(h.take_jobs().empty());
      // A refused open leaves opening_delivery as it was: the other delivery's id, or empty.
      EXPECT_EQ(ws.opening_delivery,
                c.already_opening ? std::optional<std::string>(test_session_id(1)) : std::nullopt);
    }
  }
}

// A delivery with a local session opens without a grant request and without being signed in.
// Signed out with no session, nothing starts either.
TEST(DeliveryCommandsTest, OpenDeliveryWithALocalSessionNeedsNoRequestNorSignIn) {
  WorkspaceHarness h({.signed_in = false});
  const std::string id = test_session_id(4);
  h.add_session(id);
  h.ws().open_delivery(shouted(id));
  EXPECT_TRUE(h.take_jobs().empty());
  EXPECT_FALSE(h.ws().opening_delivery);

  WorkspaceHarness signed_out({.signed_in = false});
  signed_out.ws().open_delivery(id);  // no session, not signed in
  EXPECT_TRUE(signed_out.take_jobs().empty());
}

TEST(DeliveryCommandsTest, OpenAuthorization) {
  const std::string id = test_session_id(0xCD);
  {
    // Before the list arrived: remembered, screen unchanged.
    WorkspaceHarness h;
    // The stale notice is cleared even though the screen stays on the list.
    h.ws().authorization_notice = Notice{NoticeTone::Error, "kept?"};
    h.ws().open_authorization(shouted(id));
    EXPECT_EQ(h.ws().pending_authorization, id);
    EXPECT_TRUE(h.ws().screen.is(ScreenKind::List));
    EXPECT_FALSE(h.ws().authorization_notice);
  }
  {
    // Once loaded and listed, the screen switches to the authorization even while busy, and a busy
    // screen keeps its notice.
    WorkspaceHarness h;
    h.ws().authorizations_loaded = true;
    h.ws().authorizations.push_back(authorization_record(id));
    h.ws().authorization_busy = true;
    h.ws().authorization_notice = Notice{NoticeTone::Error, "kept while busy"};
    h.ws().open_authorization(id);
    EXPECT_EQ(h.ws().screen, WorkspaceScreen::authorization(id));
    EXPECT_TRUE(h.ws().authorization_notice);
  }
  {
    // Loaded but unknown: the workspace leaves the transfer screen for the list and shows an
    // unavailable notice.
    WorkspaceHarness h;
    h.ws().authorizations_loaded = true;
    h.ws().screen = WorkspaceScreen::transfer(test_session_id(1));
    h.ws().open_authorization(id);
    EXPECT_EQ(h.ws().screen, WorkspaceScreen::list());
    EXPECT_EQ(h.ws().list_notice, info("error.authorization_unavailable"));
  }
  {
    // Signed out, the id is not remembered for later.
    WorkspaceHarness h({.signed_in = false});
    h.ws().open_authorization(id);
    EXPECT_FALSE(h.ws().pending_authorization);
  }
}

// The note length is checked first, so a too-long note on a revoked authorization reports the note
// rather than the state. Length counts Unicode scalar values of the trimmed note: 999 'n' plus "é"
// is 1001 bytes but 1000 values, so it passes, while 1001 'n' fails. Both 2 in progress of 2
// remaining and 0 remaining are refused with the same notice.
TEST(DeliveryCommandsTest, NewUploadChecksInOrder) {
  const std::string id = test_session_id(0xEF);
  const std::string note_1000 = std::string(999, 'n') + "\xC3\xA9";  // 1000 scalar values
  struct Case {
    const char* name;
    std::string note;
    std::string state = "active";
    std::uint32_t remaining = 2;
    std::uint32_t in_progress = 0;
    std::optional<Notice> notice;
    std::optional<std::string> sent_note;
  };
  const Case cases[] = {
      {.name = "1000 characters with spaces",
       .note = "  " + note_1000 + "\n",
       .sent_note = note_1000},
      {.name = "1001 characters, inactive",
       .note = std::string(1001, 'n'),
       .state = "revoked",
       .notice = error("error.note_too_long")},
      {.name = "not active",
       .note = "",
       .state = "exhausted",
       .notice = error("error.authorization_unavailable")},
      {.name = "2 of 2 in progress",
       .note = "",
       .remaining = 2,
       .in_progress = 2,
       .notice = error("error.too_many_in_progress")},
      {.name = "none remaining",
       .note = "",
       .remaining = 0,
       .in_progress = 0,
       .notice = error("error.too_many_in_progress")},
      {.name = "empty note", .note = "   ", .sent_note = std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Authorization a = authorization_record(id, c.state);
    a.remaining = c.remaining;
    a.in_progress = c.in_progress;
    h.ws().authorizations.push_back(a);
    h.ws().authorization_notice = Notice{NoticeTone::Info, "old"};
    h.ws().new_upload(shouted(id), c.note);
    // A start sends the id and the trimmed note, marks the authorization busy and clears the old
    // notice. A refusal starts nothing and replaces the notice.
    if (c.sent_note) {
      EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_new_upload", {id, *c.sent_note}}}));
      EXPECT_TRUE(h.ws().authorization_busy);
      EXPECT_FALSE(h.ws().authorization_notice);
    } else {
      EXPECT_TRUE(h.take_jobs().empty());
      EXPECT_FALSE(h.ws().authorization_busy);
      EXPECT_EQ(h.ws().authorization_notice, c.notice);
    }
  }
}

// An unknown id, or any call while busy, stops before any check that sets a notice, so even a
// 1001-character note leaves the notice empty.
TEST(DeliveryCommandsTest, NewUploadIsRefusedSilentlyWhileBusyOrForAnUnknownAuthorization) {
  WorkspaceHarness h;
  h.ws().authorizations.push_back(authorization_record(test_session_id(1)));
  h.ws().new_upload(test_session_id(2), "");
  h.ws().authorization_busy = true;
  h.ws().new_upload(test_session_id(1), std::string(1001, 'x'));
  EXPECT_TRUE(h.take_jobs().empty());
  EXPECT_FALSE(h.ws().authorization_notice);
}

// save_note takes its delivery from the transfer screen and acts only for a delivery from an
// authorization. It trims the note and sends nothing when the result equals the saved note (no
// saved note counts as empty) or has 1001 characters. Clearing a saved note sends an empty string.
TEST(DeliveryCommandsTest, SaveNote) {
  const std::string id = test_session_id(7);
  struct Case {
    const char* name;
    bool on_transfer_screen = true;
    std::optional<std::string> authorization = "auth";
    std::optional<std::string> saved;
    std::string note;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {.name = "new note", .note = "  hello ", .sent = "hello"},
      {.name = "same note", .saved = "hello", .note = "hello "},
      {.name = "cleared", .saved = "hello", .note = " ", .sent = ""},
      {.name = "empty as before", .note = ""},
      {.name = "not on a transfer screen", .on_transfer_screen = false, .note = "x"},
      {.name = "invitation delivery", .authorization = std::nullopt, .note = "x"},
      {.name = "too long", .note = std::string(1001, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Delivery d = delivery_record(id, "pending", c.authorization);
    d.sender_note = c.saved;
    h.ws().deliveries.push_back(d);
    h.add_session(id);
    if (c.on_transfer_screen) h.ws().screen = WorkspaceScreen::transfer(id);
    h.ws().save_note(c.note);
    const auto jobs = h.take_jobs();
    if (c.sent) {
      EXPECT_EQ(jobs, (std::vector<StartedJob>{{"run_save_note", {id, *c.sent}}}));
    } else {
      EXPECT_TRUE(jobs.empty());
    }
  }
}

// An unconfirmed call only records the normalised id as the pending confirmation. The confirmed
// call clears it, marks the authorization busy and starts the job.
TEST(DeliveryCommandsTest, AbandonAsksFirstAndRetriesAnUnfinishedAbandonAtOnce) {
  const std::string id = test_session_id(8);
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.deliveries.push_back(delivery_record(id, "pending", test_session_id(9)));
  ws.abandon_upload(shouted(id), false);
  EXPECT_EQ(ws.abandon_confirmation, id);
  EXPECT_TRUE(h.take_jobs().empty());
  ws.abandon_upload(id, true);
  EXPECT_FALSE(ws.abandon_confirmation);
  EXPECT_TRUE(ws.authorization_busy);
  EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_abandon_delivery", {id}}}));
  // While one runs, another call forgets a confirmation and starts nothing.
  ws.abandon_confirmation = id;
  ws.abandon_upload(id, true);
  EXPECT_FALSE(ws.abandon_confirmation);
  EXPECT_TRUE(h.take_jobs().empty());

  // A delivery already in the abandoning state is retried without asking for confirmation.
  ws.authorization_busy = false;
  ws.deliveries[0].state = "abandoning";
  ws.abandon_upload(id, false);
  EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_abandon_delivery", {id}}}));
}

// Idle, stopped or paused sessions may be abandoned. A running one is refused even when pausing or
// waiting for the network, and so is one that was received, refused at arrival or refused as too
// large.
TEST(DeliveryCommandsTest, AbandonDependsOnTheLocalSession) {
  const std::string id = test_session_id(8);
  struct Case {
    const char* name;
    // Puts the local controller into the state under test.
    std::function<void(TransferController&)> set;
    bool allowed;
  };
  const Case cases[] = {
      {"idle, never started", [](TransferController&) {}, true},
      {"running", [](TransferController& c) { c.running = true; }, false},
      {"pausing",
       [](TransferController& c) {
         c.running = true;
         c.stop_requested = true;
       },
       false},
      {"received", [](TransferController& c) { c.received = true; }, false},
      {"refused at arrival",
       [](TransferController& c) { c.arrival_check_state = ArrivalCheckState::Failed; }, false},
      {"too large", [](TransferController& c) { c.refused_too_large = true; }, false},
      {"waiting for the network",
       [](TransferController& c) {
         c.running = true;
         c.network_issue = NetworkIssue::Offline;
       },
       false},
      {"interrupted", [](TransferController& c) { c.phase = TransferPhase::Stopped; }, true},
      {"paused",
       [](TransferController& c) {
         c.upload_started = true;
         c.phase = TransferPhase::Paused;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    h.ws().deliveries.push_back(delivery_record(id, "pending", test_session_id(9)));
    SessionEntry& entry = h.add_session(id);
    // The controller gets its options from the harness data directory first; the case's flags are
    // set afterwards.
    entry.controller.options = build_transfer_options(
        entry.controller, session_state_path(h.data_dir(), id), "", std::nullopt);
    c.set(entry.controller);
    EXPECT_EQ(can_abandon_delivery(h.ws(), id), c.allowed);
    // abandon_upload follows can_abandon_delivery: one job when allowed, none otherwise, and the
    // confirmation is cleared either way.
    h.ws().abandon_confirmation = id;
    h.ws().abandon_upload(id, true);
    EXPECT_EQ(h.take_jobs().size(), c.allowed ? 1u : 0u);
    EXPECT_FALSE(h.ws().abandon_confirmation);
  }
}

// Abandoning needs a pending delivery that came from an authorization, given by the third
// argument; an unknown id is refused too.
TEST(DeliveryCommandsTest, AbandonNeedsAPendingDeliveryFromAnAuthorization) {
  WorkspaceHarness h;
  h.ws().deliveries.push_back(delivery_record(test_session_id(1), "pending"));
  h.ws().deliveries.push_back(delivery_record(test_session_id(2), "received", test_session_id(9)));
  EXPECT_FALSE(can_abandon_delivery(h.ws(), test_session_id(1)));
  EXPECT_FALSE(can_abandon_delivery(h.ws(), test_session_id(2)));
  EXPECT_FALSE(can_abandon_delivery(h.ws(), test_session_id(3)));
}

// Moving needs a target among the profile's organisations that differs from the authorization's
// current one, here org-personal, and no running account load. A move raises account_busy from 0
// to 1.
TEST(DeliveryCommandsTest, MoveAuthorization) {
  const std::string id = test_session_id(0x1F);
  struct Case {
    const char* name;
    std::string organization;
    std::uint64_t busy = 0;
    bool moves;
  };
  const Case cases[] = {
      {"to a shared organisation", "org-shared", 0, true},
      {"where it is", "org-personal", 0, false},
      {"to a foreign organisation", "org-foreign", 0, false},
      {"while a load runs", "org-shared", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    h.ws().account_profile =
        profile_record("ana@example.com", {organization_record("org-personal", "personal"),
                                           organization_record("org-shared", "shared")});
    h.ws().authorizations.push_back(authorization_record(id));
    h.ws().account_busy = c.busy;
    h.ws().account_move_authorization(shouted(id), c.organization);
    const auto jobs = h.take_jobs();
    EXPECT_EQ(jobs.size(), c.moves ? 1u : 0u);
    if (c.moves) {
      EXPECT_EQ(jobs[0], (StartedJob{"run_move_authorization", {id, c.organization}}));
      EXPECT_EQ(h.ws().account_busy, 1u);
    }
  }
}

}  // namespace
}  // namespace reelhaul
