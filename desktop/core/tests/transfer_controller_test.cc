/*
 * Tests the transfer controller and the workspace around it: starting a transfer on a worker, the
 * event channel from that worker to the poll, pausing, closing, removing a session's files,
 * opening a session by id, choosing a folder, and the activity guard that counts running workers.
 * Each test builds a WorkspaceFixture, which restores a workspace over a temporary data folder
 * holding a fixture session, with a scripted engine that replays queued runs and a notifier that
 * counts wakes. Tests queue the runs or fetch results they expect before starting anything, and
 * the engine records every run and fetch it began so the options it received can be checked.
 * Events are taken either straight from the controller's receiver by the drain helpers or by
 * poll_workspace, which applies them to the controller and the saved status.
 */
#include "workspace/transfer_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "memory_credential_store.h"
#include "scripted_engine.h"
#include "support/language_scope.h"
#include "support/session_fixture.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "workspace/poll.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/worker_thread.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScriptedRun;
using testing::test_session_id;
using testing::wait_for;
using testing::write_file;
using testing::write_fixture_session;
using E = TransferEvent;

// A signed-in workspace over a fixture data folder, with a scripted engine and a counting
// notifier.
struct WorkspaceFixture {
  // Fixes the language for the fixture's lifetime, so texts stored by the controller and the
  // translate_current calls in the assertions come out the same.
  testing::LanguageScope english{Language::English};
  testing::TempDir dir;
  // Shared with the workspace services, so the test queues runs on, and reads records from, the
  // very engine the workers use.
  std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
  // Captured by value in the notifier lambda, so the count stays reachable from the test however
  // the workspace holds the notifier.
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  // Optional so that restore can rebuild the workspace in place; a test may also emplace one over
  // another data folder.
  std::optional<Workspace> ws;

  // With signed_in, a refresh token is stored first so the workspace restores as signed in;
  // otherwise the credential store is empty.
  void restore(bool signed_in = true) {
    auto credentials = std::make_shared<testing::MemoryCredentialStore>();
    if (signed_in) credentials->put(std::string(kRefreshTokenKey), "token");
    ServiceConfig config;
    // Each run receives this central address and the build below in its options, as
    // StartsTheEngineWithACopyOfTheOptions checks.
    config.central_url = "http://127.0.0.1:1";
    config.build = "42";
    // Replaces any earlier workspace; the engine reaches the workspace only through
    // WorkspaceServices.
    ws.emplace(restore_workspace(dir.path(), config, Notifier([w = wakes] { ++*w; }), credentials,
                                 WorkspaceServices{.engine = engine}));
  }

  // A restored session with a chosen folder, shown on the Transfer screen.
  TransferController& open(const std::string& id, testing::FixtureSession session = {}) {
    // The given id overrides any id in the session, and the folder defaults to /films/<id>, the
    // folder later expected in the engine's runs.
    session.id = id;
    if (!session.folder) session.folder = "/films/" + id;
    // Written before restore so that the restored workspace picks the session up.
    write_fixture_session(dir.path(), session);
    restore();
    // Workspace::start acts only on the Transfer screen, as
    // ADeliveryFromAnAuthorizationWaitsForItsGrantCheck shows.
    ws->screen = WorkspaceScreen::transfer(id);
    // Relies on restore having found the session just written; the reference points into ws.
    return find_session(*ws, id)->controller;
  }

  // Runs held until a pause are released first; otherwise the wait below would time out with a
  // worker still using the folder.
  ~WorkspaceFixture() {
    engine->release_held();
    // Let every worker finish before the folder goes.
    (void)wait_for([&] { return engine->runs_ended() == engine->started_runs().size(); });
  }
};

// Takes every queued event of the controller.
std::vector<ControllerEvent> drain(TransferController& c) {
  // try_receive never blocks and gives an empty optional once the queue is empty, which ends the
  // loop; taking events also frees room for a worker blocked on a full channel.
  std::vector<ControllerEvent> events;
  while (auto event = c.events.receiver.try_receive()) events.push_back(std::move(*event));
  return events;
}

// Drains until TransferEnded arrives (or 5 s pass); gives every event taken.
std::vector<ControllerEvent> drain_until_ended(TransferController& c) {
  // Keeps what each drain took across retries; on timeout it gives back whatever arrived, so
  // callers check sizes before indexing.
  std::vector<ControllerEvent> events;
  (void)wait_for([&] {
    for (auto& e : drain(c)) events.push_back(std::move(e));
    // Only the last event is checked, since TransferEnded is the last thing a run posts; get gives
    // null for any other kind of event.
    return !events.empty() && events.back().get<ControllerEvent::TransferEnded>() != nullptr;
  });
  return events;
}

// Stale state is set before the start to show that start_transfer resets it, while the run gets
// its own copy of the options.
TEST(StartTransferTest, StartsTheEngineWithACopyOfTheOptions) {
  WorkspaceFixture f;
  const std::string id = test_session_id(1);
  TransferController& c = f.open(id);
  f.engine->add_run({.events = {E::SourceCheckStarted{}}});
  // source_check false must arrive in the run as local_validation false.
  c.source_check = false;
  // The size limit's 123 bytes go into the run as max_bytes, not into the controller's options.
  c.size_limit = SizeLimit{123, DcpKind::Short, false};
  c.notice = Notice{NoticeTone::Error, "old"};
  c.validation_failed = true;
  // A pause left from an earlier run must be cleared, or the new run would pause at once.
  c.pause_flag->store(true);
  start_transfer(c);
  EXPECT_TRUE(c.running);
  EXPECT_FALSE(c.stop_requested);
  EXPECT_FALSE(c.validation_failed);
  EXPECT_FALSE(c.notice.has_value());
  EXPECT_FALSE(c.pause_flag->load());
  // Checking is set by start_transfer itself: no poll has applied any event yet.
  EXPECT_EQ(c.phase, TransferPhase::Checking);
  EXPECT_EQ(c.status_line, translate_current("progress.scanning"));
  // The status file says running as soon as the transfer starts.
  auto saved = load_saved_status(c.options->state);
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->status, SavedTransferStatus::Running);

  // One scripted event gives two: the Upload wrapping SourceCheckStarted, then TransferEnded, ok
  // because the run has no error.
  auto events = drain_until_ended(c);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].get<ControllerEvent::Upload>(), nullptr);
  EXPECT_TRUE(events[1].get<ControllerEvent::TransferEnded>()->ok);
  auto runs = f.engine->started_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].max_bytes, 123u);
  EXPECT_FALSE(runs[0].local_validation);
  EXPECT_EQ(runs[0].folder, fs::path("/films/" + id));
  // The client string carries the build from ServiceConfig.
  EXPECT_EQ(runs[0].client, "desktop 1.0.5 build 42");
  EXPECT_EQ(runs[0].central, "http://127.0.0.1:1");
  EXPECT_FALSE(runs[0].max_new_parts.has_value());
  // The controller keeps its own options, unchanged.
  EXPECT_FALSE(c.options->max_bytes.has_value());
  EXPECT_TRUE(c.options->local_validation);
  // At least one wake for each of the two posted events.
  EXPECT_GE(f.wakes->load(), 2);
}

// The whole road of a transfer's events: the controller's worker posts them on the real
// channel, the poll applies them, and the workspace shows (and saves) the result.
TEST(ControllerPollTest, ThePollShowsWhatTheWorkerPostedFromProgressToPauseToReceived) {
  WorkspaceFixture f;
  const std::string id = test_session_id(0x21);
  f.open(id, {.film = "Film"});
  Workspace& ws = *f.ws;
  const DcpFacts facts{.kind = "FTR", .audio_languages = {"fr"}, .title = "FILM_FTR"};
  const E::Progress first_file{.path = "a.mxf",
                               .sent_bytes = 600,
                               .total_bytes = 1000,
                               .completed_files = 1,
                               .total_files = 2,
                               .run_bytes = 600,
                               .file_sent_bytes = 600,
                               .file_size = 600};
  // Six events, then the run is held until the pause flag is set; the second run below serves the
  // resume.
  f.engine->add_run({.events = {E::SourceCheckStarted{}, E::HashProgress{"a.mxf", 300, 600},
                                E::SourceCheckPassed{},
                                E::InventoryReady{{{"a.mxf", 600}, {"b.xml", 400}}, 2, 1000},
                                E::FactsReady{facts}, first_file},
                     .hold_until_pause = true});
  E::Progress second_file = first_file;
  second_file.path = "b.xml";
  second_file.sent_bytes = 1000;
  second_file.completed_files = 2;
  second_file.run_bytes = 400;
  second_file.file_sent_bytes = 400;
  second_file.file_size = 400;
  f.engine->add_run({.events = {second_file, E::ArrivalCheckStarted{}, E::DeliveryReceived{}}});
  const fs::path state = session_state_path(f.dir.path(), id);
  // Gives a default SavedStatus when loading fails, so the checks after it fail instead of
  // dereferencing nothing.
  auto saved_status = [&] {
    auto loaded = load_saved_status(state);
    EXPECT_TRUE(loaded.has_value() && loaded->has_value());
    return loaded && *loaded ? **loaded : SavedStatus{};
  };
  auto status_of_entry = [&] {
    return snapshot_transfer_status(*find_session(ws, id)).status.status;
  };

  // Uploading: every event posted so far is applied by one poll.
  ws.start();
  // Six returned sink calls means all six events are on the channel.
  ASSERT_TRUE(wait_for([&] { return f.engine->sink_calls_returned() == 6; }));
  EXPECT_GE(f.wakes->load(), 6);
  poll_workspace(ws);
  TransferController& c = find_session(ws, id)->controller;
  EXPECT_EQ(c.events.receiver.queued(), 0u);
  EXPECT_TRUE(c.running);
  EXPECT_EQ(c.phase, TransferPhase::Uploading);
  EXPECT_EQ(c.source_check_state, SourceCheckState::Passed);
  EXPECT_EQ(c.facts, facts);
  EXPECT_EQ(c.sent_bytes, 600u);
  EXPECT_EQ(c.total_bytes, 1000u);
  EXPECT_EQ(c.files_done, 1u);
  // Built from the inventory and the first Progress: a.mxf complete at 600 of 600, b.xml at 0 of
  // 400 and not done.
  EXPECT_EQ(c.files,
            (std::vector<FileProgress>{{"a.mxf", 600, 600, true}, {"b.xml", 400, 0, false}}));
  EXPECT_TRUE(c.upload_started);
  // The session is marked started once uploading began.
  EXPECT_TRUE(session_started(state));
  EXPECT_EQ(status_of_entry(), SavedTransferStatus::Running);
  EXPECT_EQ(saved_status().status, SavedTransferStatus::Running);
  EXPECT_EQ(saved_status().completed_bytes, 600u);
  EXPECT_EQ(saved_status().facts, facts);

  // Paused the way the page's "pause" asks: the run ends with Paused and a successful end.
  c.pause_flag->store(true);
  c.stop_requested = true;
  // Two events: Paused from the engine and TransferEnded from the worker.
  ASSERT_TRUE(wait_for([&] { return c.events.receiver.queued() == 2; }));
  poll_workspace(ws);
  EXPECT_FALSE(c.running);
  EXPECT_FALSE(c.stop_requested);
  EXPECT_EQ(c.phase, TransferPhase::Paused);
  EXPECT_EQ(c.status_line, translate_current("progress.paused"));
  EXPECT_FALSE(c.notice.has_value());
  // The worker released its guard when the run ended.
  EXPECT_EQ(c.activity_guard->active(), 0u);
  EXPECT_EQ(status_of_entry(), SavedTransferStatus::Paused);
  EXPECT_EQ(saved_status().status, SavedTransferStatus::Paused);
  // The saved byte count stays at 600 across the pause.
  EXPECT_EQ(saved_status().completed_bytes, 600u);

  // Resumed to the end: sent, checked by the recipient, received.
  ws.start();
  // Four events: the last Progress, ArrivalCheckStarted, DeliveryReceived and TransferEnded.
  ASSERT_TRUE(wait_for([&] { return c.events.receiver.queued() == 4; }));
  poll_workspace(ws);
  EXPECT_FALSE(c.running);
  EXPECT_TRUE(c.received);
  EXPECT_EQ(c.phase, TransferPhase::Received);
  EXPECT_EQ(c.arrival_check_state, ArrivalCheckState::Passed);
  EXPECT_EQ(c.sent_bytes, 1000u);
  EXPECT_EQ(c.files_done, 2u);
  // The second file's sent bytes reach its 400-byte size and it is now done.
  EXPECT_EQ(c.files[1], (FileProgress{"b.xml", 400, 400, true}));
  EXPECT_EQ(c.status_line, translate_current("progress.received"));
  EXPECT_EQ(status_of_entry(), SavedTransferStatus::Received);
  EXPECT_EQ(saved_status().status, SavedTransferStatus::Received);
  EXPECT_EQ(saved_status().completed_bytes, 1000u);
  ASSERT_EQ(f.engine->started_runs().size(), 2u);
  // The resumed run uses the same saved folder as the first.
  EXPECT_EQ(f.engine->started_runs()[1].folder, fs::path("/films/" + id));
  EXPECT_TRUE(request_close(ws));  // nothing runs any more
}

TEST(StartTransferTest, DoesNothingWhenTheControllerCannotStart) {
  struct Case {
    std::string name;
    void (*setup)(TransferController&);
  };
  // Each case blocks the start in one way; none queues a run, and none may start one.
  const Case cases[] = {
      {"running", [](TransferController& c) { c.running = true; }},
      {"update check", [](TransferController& c) { c.update_checking = true; }},
      {"received", [](TransferController& c) { c.received = true; }},
      {"too large", [](TransferController& c) { c.refused_too_large = true; }},
      {"refused at arrival",
       [](TransferController& c) { c.arrival_check_state = ArrivalCheckState::Failed; }},
      {"no options", [](TransferController& c) { c.options.reset(); }},
      {"no folder", [](TransferController& c) { c.options->folder.clear(); }},
      {"guard refuses",
       [](TransferController& c) { c.activity_guard->set_refusal_flags(true, false); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh fixture for each case, so one case's setup cannot leak into the next.
    WorkspaceFixture f;
    TransferController& c = f.open(test_session_id(2));
    const bool was_running = c.running;
    k.setup(c);
    start_transfer(c);
    // Only the "running" case set running itself; every other case must leave it as the fixture
    // had it.
    EXPECT_EQ(c.running, k.name == "running" ? true : was_running);
    EXPECT_TRUE(f.engine->started_runs().empty());
    EXPECT_NE(c.phase, TransferPhase::Checking);
  }
}

TEST(StartTransferTest, EventsArriveInOrderAndThe17thWaitsForThePoll) {
  WorkspaceFixture f;
  TransferController& c = f.open(test_session_id(3));
  ScriptedRun run;
  // Twenty events whose done field counts 0 to 19, so the order of arrival can be read back.
  for (std::uint64_t i = 0; i < 20; ++i) run.events.push_back(E::HashProgress{"a", i, 20});
  f.engine->add_run(std::move(run));
  start_transfer(c);
  // Seventeen sink calls begun but sixteen returned: the channel holds 16 events and the 17th post
  // waits until a drain makes room.
  ASSERT_TRUE(wait_for([&] { return f.engine->sink_calls_begun() == 17; }));
  EXPECT_EQ(f.engine->sink_calls_returned(), 16u);
  EXPECT_EQ(c.events.receiver.queued(), 16u);
  // The worker is stuck on the full channel, so its run has not ended.
  EXPECT_EQ(f.engine->runs_ended(), 0u);
  // The guard is held while the worker runs.
  EXPECT_EQ(c.activity_guard->active(), 1u);

  std::vector<std::uint64_t> order;
  bool ended = false;
  // Each drain frees room, letting the worker post the rest until it ends.
  ASSERT_TRUE(wait_for([&] {
    for (auto& event : drain(c)) {
      if (const auto* upload = event.get<ControllerEvent::Upload>()) {
        order.push_back(upload->event.get<E::HashProgress>()->done);
      } else if (event.get<ControllerEvent::TransferEnded>()) {
        ended = true;
        // Released before the last event.
        EXPECT_EQ(c.activity_guard->active(), 0u);
      }
    }
    return ended;
  }));
  ASSERT_EQ(order.size(), 20u);
  // The done values arrive in exactly the order the engine posted them.
  for (std::uint64_t i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(StartTransferTest, PauseEndsTheRunWithPausedAndASuccessfulEnd) {
  WorkspaceFixture f;
  TransferController& c = f.open(test_session_id(4));
  // The run posts one event, then waits for the pause flag before ending.
  f.engine->add_run({.events = {E::SourceCheckStarted{}}, .hold_until_pause = true});
  start_transfer(c);
  // Waits until the first event is queued, so the pause is seen by a run already under way.
  ASSERT_TRUE(wait_for([&] { return f.engine->sink_calls_returned() == 1; }));
  // What the page's "pause" does.
  c.pause_flag->store(true);
  c.stop_requested = true;
  auto events = drain_until_ended(c);
  // SourceCheckStarted, then Paused, then a TransferEnded that counts as success.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_NE(events[1].get<ControllerEvent::Upload>()->event.get<E::Paused>(), nullptr);
  EXPECT_TRUE(events[2].get<ControllerEvent::TransferEnded>()->ok);
}

TEST(StartTransferTest, AnUnavailableAuthorizationIsPostedJustBeforeTheEnd) {
  WorkspaceFixture f;
  TransferController& c = f.open(test_session_id(5));
  // The first run fails with a 403 whose body names an unavailable authorization, wrapped in extra
  // context; the second fails with a 403 with another body.
  f.engine->add_run(
      {.result = std::unexpected(
           Error(HttpError{403, "\"authorization_unavailable\""}).context("Grant refused"))});
  f.engine->add_run({.result = std::unexpected(Error(HttpError{403, "other"}))});
  start_transfer(c);
  auto events = drain_until_ended(c);
  ASSERT_EQ(events.size(), 2u);
  // The context around the error does not hide the cause, and the dedicated event comes before the
  // failed end.
  EXPECT_NE(events[0].get<ControllerEvent::AuthorizationUnavailable>(), nullptr);
  EXPECT_FALSE(events[1].get<ControllerEvent::TransferEnded>()->ok);
  // No poll has run to clear running after TransferEnded, so it is cleared by hand to allow the
  // second start.
  c.running = false;
  start_transfer(c);
  events = drain_until_ended(c);
  // A 403 with another body gives only the failed end.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].get<ControllerEvent::TransferEnded>()->ok);
}

TEST(StartTransferTest, AThreadThatCannotStartIsUndoneWithAnErrorNotice) {
  WorkspaceFixture f;
  TransferController& c = f.open(test_session_id(6), {.started = true});
  // Made to fail only around this one start; it is switched back at once so later code in the
  // fixture starts threads normally.
  fail_thread_starts_for_testing(true);
  start_transfer(c);
  fail_thread_starts_for_testing(false);
  EXPECT_FALSE(c.running);
  EXPECT_EQ(c.activity_guard->active(), 0u);
  // With the fixture marked started, the undone start leaves the phase Paused and saves Paused,
  // and the guard taken for the start is given back.
  EXPECT_EQ(c.phase, TransferPhase::Paused);
  ASSERT_TRUE(c.notice.has_value());
  EXPECT_EQ(c.notice->tone, NoticeTone::Error);
  EXPECT_EQ(c.notice->text, translate_current("progress.interrupted"));
  auto saved = load_saved_status(c.options->state);
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->status, SavedTransferStatus::Paused);
  EXPECT_TRUE(f.engine->started_runs().empty());
}

TEST(WorkspaceStartTest, DefaultSizeLimitsFromTheDelivery) {
  struct Case {
    std::string name;
    DcpKind kind;
    std::optional<std::uint64_t> max_bytes;
    std::optional<std::uint64_t> expected;
  };
  // Defaults grow tenfold by kind, from 4,000,000,000 for a trailer to 400,000,000,000 for a
  // feature; an explicit max_bytes wins, and Any has no default.
  const Case cases[] = {
      {"trailer", DcpKind::Trailer, std::nullopt, 4000000000},
      {"short", DcpKind::Short, std::nullopt, 40000000000},
      {"feature", DcpKind::Feature, std::nullopt, 400000000000},
      {"feature with max_bytes", DcpKind::Feature, 5, 5},
      {"any", DcpKind::Any, std::nullopt, std::nullopt},
      {"any with max_bytes", DcpKind::Any, 77, 77},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WorkspaceFixture f;
    const std::string id = test_session_id(7);
    TransferController& c = f.open(id);
    // The delivery with the session's id supplies the kind and max_bytes for the start.
    f.ws->deliveries.push_back(Delivery{.id = id, .dcp_kind = k.kind, .max_bytes = k.max_bytes});
    // A pending quit is set to show that a start that launches clears it and the controller's
    // stop_for_quit.
    f.ws->quit_pending = true;
    c.stop_for_quit = true;
    f.ws->start();
    EXPECT_TRUE(c.running);
    EXPECT_FALSE(f.ws->quit_pending);
    EXPECT_FALSE(c.stop_for_quit);
    (void)drain_until_ended(c);
    ASSERT_EQ(f.engine->started_runs().size(), 1u);
    EXPECT_EQ(f.engine->started_runs()[0].max_bytes, k.expected);
    if (k.expected) {
      // The third field is false for a delivery that has no authorization.
      EXPECT_EQ(c.size_limit, (SizeLimit{*k.expected, k.kind, false}));
    } else {
      EXPECT_FALSE(c.size_limit.has_value());
    }
  }
}

TEST(WorkspaceStartTest, ADeliveryFromAnAuthorizationWaitsForItsGrantCheck) {
  WorkspaceFixture f;
  const std::string id = test_session_id(8);
  TransferController& c = f.open(id);
  // An authorization id on the delivery makes start record a grant check for the session instead
  // of launching a run.
  f.ws->deliveries.push_back(
      Delivery{.id = id, .authorization_id = "auth-1", .dcp_kind = DcpKind::Trailer});
  f.ws->start();
  EXPECT_EQ(f.ws->grant_check, id);
  EXPECT_FALSE(c.running);
  // The limit is set before the check, with its last field true for a delivery from an
  // authorization.
  EXPECT_EQ(c.size_limit, (SizeLimit{4000000000, DcpKind::Trailer, true}));
  f.ws->start();  // a second start while the check runs does nothing
  EXPECT_EQ(f.ws->grant_check, id);
  EXPECT_TRUE(f.engine->started_runs().empty());
  // Not on the Transfer screen: nothing.
  f.ws->grant_check.reset();
  f.ws->screen = WorkspaceScreen::list();
  f.ws->start();
  EXPECT_FALSE(f.ws->grant_check.has_value());
}

TEST(RequestCloseTest, RunningTransfersAreAskedToStopAndQuitWaits) {
  WorkspaceFixture f;
  const std::string id = test_session_id(9);
  TransferController& c = f.open(id);
  // With nothing busy, closing is allowed and no quit is left pending.
  EXPECT_TRUE(request_close(*f.ws));  // nothing busy
  EXPECT_FALSE(f.ws->quit_pending);

  // The held run keeps the transfer running until its pause flag is set.
  f.engine->add_run({.hold_until_pause = true});
  start_transfer(c);
  // The front controller counts as busy while it checks for updates.
  f.ws->front.update_checking = true;
  // The close is refused and recorded as pending; the running transfer is asked to pause and stop,
  // while the front controller only gets stop_for_quit and its pause flag stays clear.
  EXPECT_FALSE(request_close(*f.ws));
  EXPECT_TRUE(f.ws->quit_pending);
  EXPECT_TRUE(c.pause_flag->load());
  EXPECT_TRUE(c.stop_requested);
  EXPECT_TRUE(c.stop_for_quit);
  EXPECT_TRUE(f.ws->front.stop_for_quit);
  EXPECT_FALSE(f.ws->front.pause_flag->load());
  // The pause flag set by request_close lets the held run end successfully.
  auto events = drain_until_ended(c);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().get<ControllerEvent::TransferEnded>()->ok);
  // The poll clears running on TransferEnded; a start that launches clears the pending quit.
  c.running = false;
  c.stop_requested = false;
  f.ws->front.update_checking = false;
  // An empty run lets the next start launch and end at once.
  f.engine->add_run({});
  f.ws->start();
  EXPECT_FALSE(f.ws->quit_pending);
  EXPECT_FALSE(c.stop_for_quit);
  EXPECT_FALSE(f.ws->front.stop_for_quit);
  (void)drain_until_ended(c);
}

TEST(RemoveTransferTest, RemovesExactlyTheSessionsFilesAfterConfirmation) {
  WorkspaceFixture f;
  const std::string a = test_session_id(0xa);
  const std::string b = test_session_id(0xb);
  // The user file outside the data folder must survive removal even though a session link points
  // at it.
  const fs::path outside = f.dir.path() / "outside";
  const fs::path data = f.dir.path() / "data";
  fs::create_directories(outside);
  write_file(outside / "keep.mxf", "user film");
  // The data folder of this test is a sub-folder, so that a link can point outside it.
  for (const auto& id : {a, b}) {
    write_fixture_session(
        data,
        {.id = id,
         .status_json = R"({"recipient":"R","total_bytes":1,"status":"paused","updated_at":1})",
         .folder = "/films",
         .started = true});
    // Extra sibling files of each session: databases, journal and an unfinished status write.
    write_file(data / (id + ".sqlite"), "db");
    write_file(data / (id + ".journal.sqlite"), "journal");
    write_file(data / (id + ".status.json.tmp"), "tmp");
  }
  // A link named like a sibling of session a; removal must delete the link itself and leave its
  // target alone.
  fs::create_symlink(outside / "keep.mxf", data / (a + ".link"));
  write_file(data / (a + "extra"), "not a sibling: no dot after the id");
  // last-session names a, so removing a must also delete it.
  write_file(data / "last-session", a);
  auto credentials = std::make_shared<testing::MemoryCredentialStore>();
  credentials->put(std::string(kRefreshTokenKey), "token");
  // Rebuilt over the data sub-folder, with default config and a notifier given no callback.
  f.ws.emplace(restore_workspace(data, ServiceConfig{}, Notifier(), credentials,
                                 WorkspaceServices{.engine = f.engine}));
  ASSERT_EQ(f.ws->sessions.size(), 2u);
  f.ws->screen = WorkspaceScreen::transfer(a);

  f.ws->remove_transfer(a, false);  // paused: asks first
  EXPECT_EQ(f.ws->remove_confirmation, a);
  EXPECT_EQ(f.ws->sessions.size(), 2u);
  EXPECT_TRUE(fs::exists(data / (a + ".session.json")));

  // Confirmed: the session and all of its files go.
  f.ws->remove_transfer(a, true);
  EXPECT_FALSE(f.ws->remove_confirmation.has_value());
  ASSERT_EQ(f.ws->sessions.size(), 1u);
  EXPECT_EQ(f.ws->sessions[0].id, b);
  // The removed session was on screen, so the workspace returns to the list.
  EXPECT_EQ(f.ws->screen, WorkspaceScreen::list());
  for (const char* ext : {".sqlite", ".session.json", ".journal.sqlite", ".status.json",
                          ".status.json.tmp", ".folder", ".started", ".lock", ".link"}) {
    SCOPED_TRACE(ext);
    // symlink_status checks the link itself rather than its target, so a link left behind would be
    // caught.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / (a + ext))));
  }
  EXPECT_FALSE(fs::exists(data / "last-session"));
  EXPECT_EQ(read_file(outside / "keep.mxf"), "user film");
  // A name that merely starts with the id is not a sibling and is kept.
  EXPECT_TRUE(fs::exists(data / (a + "extra")));
  for (const char* ext : {".sqlite", ".session.json", ".journal.sqlite", ".status.json", ".folder",
                          ".started", ".lock"}) {
    SCOPED_TRACE(ext);
    EXPECT_TRUE(fs::exists(data / (b + ext)));
  }
  // The removed session's lock is free again; the other one's is still held.
  EXPECT_TRUE(lock_session(session_state_path(data, a)).has_value());
  // b's lock is still held by the workspace, so a second lock on it fails.
  EXPECT_FALSE(lock_session(session_state_path(data, b)).has_value());
}

TEST(RemoveTransferTest, ReceivedNeedsNoConfirmationAndARunningTransferIsKept) {
  WorkspaceFixture f;
  const std::string id = test_session_id(0xc);
  TransferController& c = f.open(
      id,
      {.status_json = R"({"recipient":"R","total_bytes":1,"status":"received","updated_at":1})"});
  // A running transfer is kept even with confirmation given, though the pending confirmation is
  // cleared.
  c.running = true;
  f.ws->remove_confirmation = id;
  f.ws->remove_transfer(id, true);
  EXPECT_EQ(f.ws->sessions.size(), 1u);
  EXPECT_FALSE(f.ws->remove_confirmation.has_value());
  c.running = false;
  // A received transfer is removed without confirmation, even with confirmed false.
  f.ws->remove_transfer(id, false);
  EXPECT_TRUE(f.ws->sessions.empty());
  EXPECT_FALSE(fs::exists(f.dir.path() / (id + ".session.json")));
}

TEST(OpenSessionByIdTest, ChecksTheSavedDeliveryOnAWorkerAndRemembersIt) {
  WorkspaceFixture f;
  // Restored without any session, so the front controller does the opening.
  f.restore();
  const std::string id = test_session_id(0xd);
  SessionSummary summary = testing::fixture_summary({.id = id, .film = "F"});
  // The fetch result the worker will get for the saved delivery.
  f.engine->add_fetch_result(summary);
  Grant grant;
  grant.receiver_url = "http://127.0.0.1:3";
  // Returns at once with the front controller running, an Info notice, options for the invitation
  // with no folder yet, and the session lock held.
  open_session_by_id(f.ws->front, id, grant);
  TransferController& front = f.ws->front;
  EXPECT_TRUE(front.running);
  EXPECT_EQ(front.notice, (Notice{NoticeTone::Info, translate_current("list.opening")}));
  ASSERT_TRUE(front.options.has_value());
  EXPECT_EQ(front.options->invitation, id);
  EXPECT_EQ(front.options->folder, fs::path());
  EXPECT_TRUE(front.lock_file.has_value());
  std::vector<ControllerEvent> events;
  ASSERT_TRUE(wait_for([&] {
    for (auto& e : drain(front)) events.push_back(std::move(e));
    return !events.empty();
  }));
  // The worker posts the fetched summary as the first event.
  const auto* checked = events[0].get<ControllerEvent::SavedDeliveryChecked>();
  ASSERT_NE(checked, nullptr);
  ASSERT_TRUE(checked->outcome.has_value());
  EXPECT_EQ(*checked->outcome, summary);
  // The opened session is remembered as the last one.
  EXPECT_EQ(read_file(f.dir.path() / "last-session"), id);
  // The worker's guard was released before its event was taken.
  EXPECT_EQ(front.activity_guard->active(), 0u);
  ASSERT_EQ(f.engine->fetches().size(), 1u);
  // The grant passed in reaches the fetch unchanged.
  EXPECT_EQ(f.engine->fetches()[0].grant, grant);
}

TEST(OpenSessionByIdTest, RefusesBadIdsBusyControllersAndSessionsHeldElsewhere) {
  WorkspaceFixture f;
  f.restore();
  // Ids the controller rejects: one too short and one with an uppercase letter; neither starts
  // anything.
  for (std::string bad : {"short", "0000000A-0000-4000-8000-00000000000a"}) {
    open_session_by_id(f.ws->front, bad, Grant{});
    EXPECT_FALSE(f.ws->front.running);
  }
  const std::string id = test_session_id(0xe);
  // The test holds the session's lock itself, so the open finds it held elsewhere and fetches
  // nothing.
  auto held = lock_session(session_state_path(f.dir.path(), id));
  ASSERT_TRUE(held.has_value());
  open_session_by_id(f.ws->front, id, Grant{});
  EXPECT_FALSE(f.ws->front.running);
  EXPECT_FALSE(f.ws->front.options.has_value());
  EXPECT_EQ(f.ws->front.notice,
            (Notice{NoticeTone::Warning, translate_current("list.held_elsewhere")}));
  EXPECT_EQ(f.ws->front.activity_guard->active(), 0u);
  EXPECT_TRUE(f.engine->fetches().empty());
}

TEST(OpenSessionByIdTest, OnlyAnotherHolderIsHeldElsewhereAndAnUnopenableLockSaysWhy) {
  const std::string id = test_session_id(0xf);
  struct Case {
    std::string name;
    // Makes the lock fail; gives what keeps it failing while the open runs.
    std::function<std::optional<SessionLock>(TransferController&, const fs::path& state)> block;
    Notice notice;  // with an unopenable lock: its text is the system's description
  };
  // Needed before the cases, since their notices are translated when the array is built, before
  // any fixture exists.
  const testing::LanguageScope english{Language::English};
  const Case cases[] = {
      {.name = "held on another descriptor",
       .block = [](TransferController&, const fs::path& state) -> std::optional<SessionLock> {
         // A second lock on the same file from another descriptor is what counts as another
         // holder.
         auto held = lock_session(state);
         EXPECT_TRUE(held.has_value());
         // Returned so the lock stays held while the open runs.
         return held ? std::optional(std::move(*held)) : std::nullopt;
       },
       .notice = {NoticeTone::Warning, translate_current("list.held_elsewhere")}},
      {.name = "lock path is a directory",
       .block = [](TransferController&, const fs::path& state) -> std::optional<SessionLock> {
         // A directory in place of the lock file makes opening it fail with EISDIR.
         fs::create_directory(session_file(state, "lock"));
         return std::nullopt;
       },
       .notice = {NoticeTone::Error, std::strerror(EISDIR)}},
      {.name = "data folder removed",
       .block = [](TransferController& c, const fs::path&) -> std::optional<SessionLock> {
         // Points the controller at a folder that does not exist, so opening the lock fails with
         // ENOENT.
         c.data_dir /= "removed";
         return std::nullopt;
       },
       .notice = {NoticeTone::Error, std::strerror(ENOENT)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    f.restore();
    TransferController& front = f.ws->front;
    // held lives to the end of the iteration, keeping the first case's lock taken during the open.
    auto held = c.block(front, session_state_path(f.dir.path(), id));
    open_session_by_id(front, id, Grant{});
    Notice expected = c.notice;
    // Error notices are wrapped in session.open_failed, with the lock path before the system's
    // text.
    if (expected.tone == NoticeTone::Error) {
      // The lock file in the way is named before what is wrong with it.
      const fs::path lock = session_file(session_state_path(front.data_dir, id), "lock");
      expected.text = translate_current("session.open_failed",
                                        {{"reason", lock.string() + ": " + c.notice.text}});
    }
    EXPECT_EQ(front.notice, expected);
    // The status line shows the same text as the notice.
    EXPECT_EQ(front.status_line, expected.text);
    EXPECT_FALSE(front.running);
    EXPECT_FALSE(front.options.has_value());
    EXPECT_FALSE(front.lock_file.has_value());
    EXPECT_EQ(front.activity_guard->active(), 0u);
    EXPECT_TRUE(f.engine->fetches().empty());
  }
}

TEST(DeliveryCheckFailureTest, ErrorsAreClassified) {
  struct Case {
    std::string name;
    Error error;
    DeliveryCheckFailure failure;
  };
  // Network issues keep their kind even under context; 401 and 410 are Refused; a 500 and a plain
  // message are Other.
  const Case cases[] = {
      {"offline", Error(NetworkError{NetworkIssue::Offline, ""}), DeliveryCheckFailure::Offline},
      {"blocked", Error(NetworkError{NetworkIssue::Blocked, ""}).context("x"),
       DeliveryCheckFailure::Blocked},
      {"401", Error(HttpError{401, ""}), DeliveryCheckFailure::Refused},
      {"410", Error(HttpError{410, ""}), DeliveryCheckFailure::Refused},
      {"500", Error(HttpError{500, ""}), DeliveryCheckFailure::Other},
      {"plain", Error::msg("disk"), DeliveryCheckFailure::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_delivery_check_failure(c.error), c.failure);
  }
}

TEST(SelectFolderTest, ChoosingAFolder) {
  WorkspaceFixture f;
  const std::string id = test_session_id(0xf);
  TransferController& c = f.open(id);
  // Stale refusal, facts and phase, all reset by a successful choice.
  c.refusal_text = "old refusal";
  c.facts.title = "old";
  c.phase = TransferPhase::Stopped;
  // The choice is saved in the session's folder file and the phase returns to Ready.
  select_folder(c, fs::path("/films/new"));
  EXPECT_EQ(c.options->folder, fs::path("/films/new"));
  EXPECT_EQ(read_session_folder(c.options->state), "/films/new");
  EXPECT_EQ(c.phase, TransferPhase::Ready);
  EXPECT_FALSE(c.refusal_text.has_value());
  EXPECT_EQ(c.facts, DcpFacts{});
  EXPECT_EQ(c.status_line, translate_current("folder.selected"));

  // A path the controller cannot use gives an error notice and keeps the earlier folder.
  select_folder(c, fs::path(std::string("/films/\xff")));
  EXPECT_EQ(c.notice, (Notice{NoticeTone::Error, translate_current("folder.path_unusable")}));
  EXPECT_EQ(c.options->folder, fs::path("/films/new"));
  // While running, a new folder is not kept and a warning says so.
  c.running = true;
  select_folder(c, fs::path("/films/other"));
  EXPECT_EQ(c.notice, (Notice{NoticeTone::Warning, translate_current("folder.not_kept")}));
  c.running = false;
  // Once the upload started, another folder is not kept either, this time without a notice.
  c.upload_started = true;
  c.notice.reset();
  select_folder(c, fs::path("/films/other"));
  EXPECT_FALSE(c.notice.has_value());
  // No folder leaves the saved choice alone; it is still the one from the first selection.
  select_folder(c, std::nullopt);
  EXPECT_EQ(read_session_folder(c.options->state), "/films/new");
}

TEST(SelectFolderTest, AnotherFolderBeforeAnyPartDropsOnlyTheStateDatabase) {
  struct Case {
    std::string name;
    std::string folder;
    std::optional<bool> parts;
    bool dropped;
  };
  // The state database is dropped only for a different folder with no part recorded.
  const Case cases[] = {
      {"another folder, no part", "/films/smaller", false, true},
      {"another folder, parts recorded", "/films/smaller", true, false},
      {"the same folder", "/films/same", false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WorkspaceFixture f;
    const std::string id = test_session_id(0x10);
    TransferController& c = f.open(id, {.folder = "/films/same"});
    // Sets what the engine answers when asked whether parts are recorded.
    f.engine->set_records_parts(k.parts);
    const fs::path state = c.options->state;
    // The database, its two companion files and the journal, so that each can be seen kept or
    // dropped.
    for (const char* ext : {".sqlite", ".sqlite-wal", ".sqlite-shm", ".journal.sqlite"}) {
      write_file(f.dir.path() / (id + ext), "x");
    }
    select_folder(c, fs::path(k.folder));
    for (const char* ext : {".sqlite", ".sqlite-wal", ".sqlite-shm"}) {
      SCOPED_TRACE(ext);
      EXPECT_EQ(fs::exists(f.dir.path() / (id + ext)), !k.dropped);
    }
    // The journal and the session's own files are kept in every case.
    for (const char* ext : {".journal.sqlite", ".session.json", ".lock", ".folder"}) {
      SCOPED_TRACE(ext);
      EXPECT_TRUE(fs::exists(f.dir.path() / (id + ext)));
    }
    // The chosen folder is saved in every case, dropped database or not.
    EXPECT_EQ(read_session_folder(state), k.folder);
  }
}

TEST(ActivityGuardTest, AcquireCountsAndRefusalsAndReleaseNeverGoesBelowZero) {
  auto guard = std::make_shared<ActivityGuard>();
  {
    // Each acquire gives a handle and adds one to the count.
    auto first = acquire_activity_guard(guard);
    ASSERT_TRUE(first.has_value());
    auto second = acquire_activity_guard(guard);
    EXPECT_EQ(guard->active(), 2u);
    release_activity_guard(*first);
    // Releasing twice counts down once.
    release_activity_guard(*first);  // a released handle does nothing
    EXPECT_EQ(guard->active(), 1u);
  }
  // Leaving the scope released the second handle as well.
  EXPECT_EQ(guard->active(), 0u);
  // Counting down at zero leaves zero.
  guard->count_down();
  EXPECT_EQ(guard->active(), 0u);
  // With only the first flag set, acquiring is refused with Flag1; with both set, Flag2 is
  // reported.
  guard->set_refusal_flags(true, false);
  EXPECT_EQ(acquire_activity_guard(guard).error(), GuardRefusal::Flag1);
  guard->set_refusal_flags(true, true);
  EXPECT_EQ(acquire_activity_guard(guard).error(), GuardRefusal::Flag2);
  // Refused acquires do not add to the count.
  EXPECT_EQ(guard->active(), 0u);
}

}  // namespace
}  // namespace reelhaul
