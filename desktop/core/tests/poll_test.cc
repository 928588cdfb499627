// The poll: the order of its steps, controller events, the session expiry, filing an opened
// delivery into the list, a failed opening, a waiting delivery, the facts senders it starts,
// and what it says it applied.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_account_api.h"
#include "i18n/translate.h"
#include "support/workspace_harness.h"
#include "text/state_texts.h"
#include "workspace/poll.h"

namespace reelhaul {
namespace {

using testing::delivery_record;
using testing::sample_facts;
using testing::test_session_id;
using testing::WorkspaceHarness;

class PollTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LANGUAGE", "de", 1); }
  void TearDown() override { unsetenv("LANGUAGE"); }

  static void post(TransferController& c, ControllerEvent event) {
    ASSERT_TRUE(post_event(c.events.sender, c.notifier, std::move(event)));
  }
  static ControllerEvent upload(TransferEvent event) {
    return ControllerEvent::Upload{std::move(event)};
  }
};

TEST_F(PollTest, ExpiredSessionShowsTheSignInScreen) {
  struct Case {
    const char* name;
    WorkspaceScreen screen;
    bool busy;
    std::optional<std::string> error;
    bool changes;
    std::optional<std::string> expected_error;
  };
  const std::string expired = translate(Language::German, "error.session_expired");
  const Case cases[] = {
      {"on the list", WorkspaceScreen::list(), false, std::nullopt, true, expired},
      {"on a transfer", WorkspaceScreen::transfer(test_session_id(1)), false, std::nullopt, true,
       expired},
      {"while signing in", WorkspaceScreen::account(), true, std::nullopt, true, std::nullopt},
      {"an error already shown", WorkspaceScreen::list(), false, "other", true, "other"},
      {"already on sign-in", WorkspaceScreen::sign_in(), false, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    ws.screen = c.screen;
    ws.sign_in_busy = c.busy;
    ws.sign_in_error = c.error;
    ws.remove_confirmation = test_session_id(2);
    // An opening and a new upload of the account whose sign-in was lost.
    ws.opening_delivery = test_session_id(3);
    ws.opening = true;
    ws.authorization_busy = true;
    const std::uint64_t generation = ws.sign_in_generation;
    h.client_signs_out();
    h.poll();
    EXPECT_EQ(ws.screen, WorkspaceScreen::sign_in());
    EXPECT_EQ(ws.sign_in_error, c.expected_error);
    EXPECT_EQ(ws.language, c.changes ? Language::German : Language::English);
    EXPECT_EQ(ws.remove_confirmation.has_value(), !c.changes);
    // Whoever signs in next may be someone else: nothing under way goes on for them.
    EXPECT_EQ(ws.sign_in_generation > generation, c.changes);
    EXPECT_EQ(ws.opening_delivery.has_value(), !c.changes);
    EXPECT_EQ(ws.opening, !c.changes);
    EXPECT_EQ(ws.authorization_busy, !c.changes);
  }
}

TEST_F(PollTest, VaultFailureIsReportedOnceOnTheList) {
  testing::FakeCentral central;
  testing::FakeAccountApi api(central);
  WorkspaceHarness h({.signed_in = false, .central_url = api.url()});
  Workspace& ws = h.ws();
  h.store()->fail_set = true;
  ASSERT_TRUE(ws.account->start_sign_in("ana@example.com", Language::English));
  ASSERT_TRUE(ws.account->verify_pending_code(*api.code_for(api.last_attempt_id())));
  ws.account->flush_credentials();
  ws.screen = WorkspaceScreen::list();
  ws.list_notice = Notice{NoticeTone::Info, "earlier"};
  h.poll();
  EXPECT_EQ(ws.list_notice,
            (Notice{NoticeTone::Warning, api_error_text(ApiError::of(ApiError::Kind::Vault))}));
  ws.list_notice.reset();
  h.poll();
  EXPECT_FALSE(ws.list_notice);
}

TEST_F(PollTest, TransferEndedNotices) {
  struct Case {
    const char* name;
    std::vector<ControllerEvent> before;
    bool ok;
    std::optional<Notice> notice;
    TransferPhase phase;
  };
  const std::string refusal = "Missing DCP file: reel1.mxf";
  const Case cases[] = {
      {"paused or done", {}, true, std::nullopt, TransferPhase::Checking},
      {"interrupted",
       {},
       false,
       Notice{NoticeTone::Warning, translate(Language::English, "progress.interrupted")},
       TransferPhase::Stopped},
      {"storage refused 403",
       {upload(TransferEvent::StorageRefused{"a.mxf", 3, 403, true})},
       false,
       Notice{NoticeTone::Warning, storage_refusal_text(403, false)},
       TransferPhase::Stopped},
      {"authorization unavailable",
       {ControllerEvent::AuthorizationUnavailable{}},
       false,
       Notice{NoticeTone::Error, authorization_unavailable_text()},
       TransferPhase::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    TransferController& tc = h.add_session(test_session_id(1)).controller;
    tc.running = true;
    tc.stop_requested = true;
    tc.phase = TransferPhase::Checking;
    tc.source_check_state = SourceCheckState::Running;
    for (const auto& e : c.before) post(tc, e);
    post(tc, ControllerEvent::TransferEnded{c.ok});
    h.poll();
    EXPECT_FALSE(tc.running);
    EXPECT_FALSE(tc.stop_requested);
    EXPECT_EQ(tc.source_check_state, SourceCheckState::Interrupted);
    EXPECT_EQ(tc.notice, c.notice);
    EXPECT_EQ(tc.phase, c.phase);
  }
}

TEST_F(PollTest, TransferEndedAfterARefusalKeepsTheRefusalText) {
  WorkspaceHarness h;
  TransferController& tc = h.add_session(test_session_id(1)).controller;
  tc.running = true;
  post(tc, upload(TransferEvent::ValidationFailed{"Missing DCP file: reel1.mxf",
                                                  ValidationStage::Source}));
  h.poll();
  const std::string status_line = tc.status_line;
  const auto refusal = tc.refusal_text;
  ASSERT_TRUE(tc.validation_failed);
  post(tc, ControllerEvent::TransferEnded{false});
  h.poll();
  EXPECT_EQ(tc.status_line, status_line);
  EXPECT_EQ(tc.refusal_text, refusal);
  EXPECT_NE(tc.status_line, translate_current("progress.interrupted"));
}

TEST_F(PollTest, UpdateCheckFailureKeepsTheOffer) {
  WorkspaceHarness h;
  TransferController& tc = h.ws().front;
  tc.update_checking = true;
  tc.update_offer = UpdateOffer{"2.0.0", std::nullopt, 1};
  post(tc, ControllerEvent::UpdateChecked{std::unexpected(UpdateCheckCode::Failed)});
  h.poll();
  EXPECT_FALSE(tc.update_checking);
  EXPECT_EQ(tc.update_state, UpdateState::Unavailable);
  EXPECT_TRUE(tc.update_offer);
  post(tc, ControllerEvent::UpdateChecked{std::optional<UpdateOffer>{}});
  h.poll();
  EXPECT_EQ(tc.update_state, UpdateState::Latest);
  EXPECT_FALSE(tc.update_offer);
}

TEST_F(PollTest, ArtworkOfAnEarlierSessionIsDropped) {
  WorkspaceHarness h;
  TransferController& tc = h.add_session(test_session_id(1)).controller;
  tc.image_epoch = 3;
  post(tc, ControllerEvent::ArtworkFetched{ArtworkImage::Poster, "data:p", "data:t", 2});
  post(tc, ControllerEvent::ArtworkFetched{ArtworkImage::RecipientLogo, "data:l", "data:x", 3});
  post(tc, ControllerEvent::ArtworkFetched{ArtworkImage::Poster, "data:p3", "data:t3", 3});
  h.poll();
  EXPECT_EQ(tc.logo_image, "data:l");
  EXPECT_EQ(tc.poster_image, "data:p3");
  EXPECT_EQ(tc.poster_thumbnail, "data:t3");
  EXPECT_EQ(tc.image_revision, 2u);

  tc.session.reset();
  post(tc, ControllerEvent::ArtworkFetched{ArtworkImage::DistributorLogo, "data:d", {}, 3});
  h.poll();
  EXPECT_FALSE(tc.distributor_logo_image);
}

TEST_F(PollTest, FailedSavedDeliveryCheckReleasesTheLockAndTheFailedOpeningMovesItsNotice) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(0x42);
  h.engine()->add_fetch_result(std::unexpected(Error(NetworkError{NetworkIssue::Offline, "down"})));
  ws.opening_delivery = id;
  ws.opening = true;
  ws.created_delivery = id;
  h.apply(JobResult::GrantReceived{id, Grant{}});
  ASSERT_TRUE(testing::wait_for([&] {
    h.poll();
    return !ws.front.running;
  }));
  EXPECT_FALSE(ws.front.options);
  EXPECT_FALSE(ws.front.lock_file);
  EXPECT_FALSE(ws.opening_delivery);
  EXPECT_FALSE(ws.created_delivery);
  EXPECT_EQ(ws.list_notice,
            (Notice{NoticeTone::Error, connect_failure_text(ConnectFailure::Offline)}));
  EXPECT_FALSE(ws.front.notice);
  EXPECT_TRUE(ws.sessions.empty());
}

TEST_F(PollTest, OpenedDeliveryIsFiledAtTheTopAndShown) {
  struct Case {
    const char* name;
    WorkspaceScreen screen;
    bool another_waiting;
    bool created_here;
    bool shown;
  };
  const Case cases[] = {
      {"from the list", WorkspaceScreen::list(), false, false, true},
      {"from an authorization", WorkspaceScreen::authorization(test_session_id(9)), false, false,
       true},
      {"from the account screen", WorkspaceScreen::account(), false, false, false},
      {"another delivery waits", WorkspaceScreen::list(), true, false, false},
      {"created here, any screen", WorkspaceScreen::account(), true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    const std::string id = test_session_id(0x42);
    h.add_session(test_session_id(1));
    ws.deliveries.push_back(delivery_record(id, "pending", std::nullopt, "org-7"));
    ws.screen = c.screen;
    ws.opening_delivery = id;
    ws.opening = true;
    if (c.another_waiting) ws.created_delivery_waiting = test_session_id(5);
    if (c.created_here) ws.created_delivery = id;
    h.engine()->add_fetch_result(SessionSummary{});
    h.apply(JobResult::GrantReceived{id, Grant{}});
    ASSERT_TRUE(testing::wait_for([&] {
      h.poll();
      return ws.sessions.size() == 2;
    }));
    EXPECT_EQ(ws.sessions[0].id, id);
    EXPECT_EQ(ws.sessions[0].organization, (OrganizationRef{"org-7", "Org org-7"}));
    EXPECT_TRUE(ws.sessions[0].controller.lock_file);
    EXPECT_TRUE(ws.created_deliveries.contains(id));
    EXPECT_FALSE(ws.front.session);  // a fresh front controller
    EXPECT_EQ(ws.screen == WorkspaceScreen::transfer(id), c.shown);
    // The delivery that waited opens in the same poll, once the front controller is free.
    const std::optional<std::string> next =
        c.another_waiting ? std::optional<std::string>(test_session_id(5)) : std::nullopt;
    EXPECT_EQ(ws.opening_delivery, next);
    EXPECT_EQ(ws.created_delivery, next);
    EXPECT_FALSE(ws.created_delivery_waiting);
  }
}

TEST_F(PollTest, WaitingDeliveryOpensWhenTheFrontControllerIsFree) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(0x77);
  ws.created_delivery_waiting = id;
  ws.front.running = true;
  h.poll();
  EXPECT_EQ(ws.created_delivery_waiting, id);
  EXPECT_TRUE(h.take_jobs().empty());
  ws.front.running = false;
  h.poll();
  EXPECT_FALSE(ws.created_delivery_waiting);
  EXPECT_EQ(ws.created_delivery, id);
  EXPECT_EQ(ws.opening_delivery, id);
  EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_request_grant", {id}}}));
}

TEST_F(PollTest, FactsAreSentOncePerChangeForDeliveriesFromAnAuthorization) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string from_authorization = test_session_id(1);
  const std::string from_invitation = test_session_id(2);
  const std::string empty_facts = test_session_id(3);
  ws.deliveries = {delivery_record(from_authorization, "pending", test_session_id(9)),
                   delivery_record(from_invitation),
                   delivery_record(empty_facts, "pending", test_session_id(9))};
  h.add_session(from_authorization).controller.facts = sample_facts();
  h.add_session(from_invitation).controller.facts = sample_facts();
  h.add_session(empty_facts);
  h.add_session(test_session_id(4), false).controller.facts = sample_facts();  // no session summary
  ws.facts_retry.insert(from_authorization);

  h.poll();
  EXPECT_EQ(h.take_jobs(),
            (std::vector<StartedJob>{{"run_send_dcp_facts", {from_authorization, "1"}}}));
  EXPECT_EQ(ws.facts_sent.at(from_authorization), sample_facts());
  EXPECT_FALSE(ws.facts_retry.contains(from_authorization));
  h.poll();
  EXPECT_TRUE(h.take_jobs().empty());

  ws.sessions[0].controller.facts = sample_facts("Other");
  h.poll();
  EXPECT_EQ(h.take_jobs(),
            (std::vector<StartedJob>{{"run_send_dcp_facts", {from_authorization, "2"}}}));
  EXPECT_EQ(ws.facts_generation.at(from_authorization)->load(), 2u);

  h.client_signs_out();
  ws.sessions[0].controller.facts = sample_facts("Third");
  h.poll();
  EXPECT_TRUE(h.take_jobs().empty());
}

TEST_F(PollTest, ResultsAreAppliedBeforeControllerEventsAndFiling) {
  // A grant and the deliveries list that arrive together: the list is in place when the
  // session is filed, so the filed entry gets its organisation.
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(0x55);
  ws.opening_delivery = id;
  ws.opening = true;
  h.engine()->add_fetch_result(SessionSummary{});
  // The check the grant starts is held until the poll that started it has ended: otherwise
  // its answer can reach the channel while that poll still reads it, and never wait there.
  h.engine()->hold_fetches();
  h.apply(JobResult::GrantReceived{id, Grant{}});
  ASSERT_TRUE(h.engine()->wait_until_fetch_held(testing::kWaitLimit));
  EXPECT_EQ(ws.front.events.receiver.queued(), 0u);
  h.engine()->release_fetches();
  ASSERT_TRUE(testing::wait_for([&] { return ws.front.events.receiver.queued() > 0; }));
  h.post(JobResult::DeliveriesLoaded{
      std::vector<Delivery>{delivery_record(id, "pending", std::nullopt, "org-q")}});
  h.poll();
  ASSERT_EQ(ws.sessions.size(), 1u);
  EXPECT_EQ(ws.sessions[0].organization, (OrganizationRef{"org-q", "Org org-q"}));
}

// The publisher lets a transfer's steady figures wait longer than anything else: the poll
// says "figures" only when every event it applied changed nothing but figures.
TEST_F(PollTest, SaysWhetherItAppliedOnlyATransfersFigures) {
  const TransferEvent::Progress part{.path = "reel1.mxf",
                                     .sent_bytes = 100,
                                     .total_bytes = 1000,
                                     .completed_files = 1,
                                     .total_files = 3,
                                     .run_bytes = 100,
                                     .file_sent_bytes = 60,
                                     .file_size = 800};
  const TransferEvent::HashProgress hash{.path = "reel1.mxf", .done = 10, .total = 800};
  struct Case {
    const char* name;
    TransferPhase phase = TransferPhase::Uploading;
    SourceCheckState check = SourceCheckState::Passed;
    std::optional<NetworkIssue> network;
    std::string status_line;
    std::vector<ControllerEvent> events;
    PollChanges changes;
  };
  const Case cases[] = {
      {.name = "nothing queued", .events = {}, .changes = PollChanges::None},
      {.name = "parts sent while sending",
       .events = {upload(part), upload(part)},
       .changes = PollChanges::Figures},
      {.name = "the first part after the listing: the sending begins",
       .phase = TransferPhase::Checking,
       .events = {upload(part)},
       .changes = PollChanges::Other},
      {.name = "the first part after a pause",
       .phase = TransferPhase::Paused,
       .events = {upload(part)},
       .changes = PollChanges::Other},
      {.name = "a part that ends a wait for the network",
       .network = NetworkIssue::Offline,
       .events = {upload(part)},
       .changes = PollChanges::Other},
      {.name = "a part, then a pause",
       .events = {upload(part), upload(TransferEvent::Paused{})},
       .changes = PollChanges::Other},
      {.name = "a wait for the network between parts",
       .events = {upload(part), upload(TransferEvent::NetworkWaiting{.retry_in_secs = 5}),
                  upload(part)},
       .changes = PollChanges::Other},
      {.name = "the transfer ends",
       .events = {upload(part), ControllerEvent::TransferEnded{.ok = true}},
       .changes = PollChanges::Other},
      {.name = "hashes checked while the check runs",
       .phase = TransferPhase::Checking,
       .check = SourceCheckState::Running,
       .status_line = translate_current("progress.source_hashes"),
       .events = {upload(hash), upload(hash)},
       .changes = PollChanges::Figures},
      {.name = "the first hash of a check replaces its opening line",
       .phase = TransferPhase::Checking,
       .check = SourceCheckState::Running,
       .status_line = translate_current("progress.source_check"),
       .events = {upload(hash)},
       .changes = PollChanges::Other},
      {.name = "a hash while sending",
       .events = {upload(hash)},
       .changes = PollChanges::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    TransferController& controller = h.add_session(test_session_id(1)).controller;
    controller.phase = c.phase;
    controller.source_check_state = c.check;
    controller.network_issue = c.network;
    controller.status_line = c.status_line;
    controller.files = {FileProgress{"reel1.mxf", 800, 0, false}};
    for (const ControllerEvent& event : c.events) post(controller, event);
    EXPECT_EQ(poll_workspace(h.ws()), c.changes);
    EXPECT_EQ(poll_workspace(h.ws()), PollChanges::None) << "everything was applied";
  }
}

// The View's reads skip a long list of deliveries whose stamp they saw: a poll that applies a
// transfer's figures, with a session whose facts cannot be sent (a delivery from an
// invitation, looked up again at every poll), must leave the list as it was.
TEST_F(PollTest, APollOfFiguresLeavesTheDeliveriesUntouched) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(1);
  ws.deliveries = {delivery_record(id), delivery_record(test_session_id(2))};
  TransferController& controller = h.add_session(id).controller;
  controller.facts = sample_facts();
  controller.phase = TransferPhase::Uploading;
  controller.files = {FileProgress{"reel1.mxf", 800, 0, false}};
  h.poll();
  const std::uint64_t stamp = ws.deliveries.stamp();
  for (std::uint64_t sent = 100; sent <= 300; sent += 100) {
    post(controller, upload(TransferEvent::Progress{.path = "reel1.mxf",
                                                    .sent_bytes = sent,
                                                    .total_bytes = 800,
                                                    .run_bytes = sent,
                                                    .file_sent_bytes = sent,
                                                    .file_size = 800}));
    EXPECT_EQ(poll_workspace(ws), PollChanges::Figures);
  }
  EXPECT_TRUE(h.take_jobs().empty());
  EXPECT_EQ(ws.deliveries.stamp(), stamp);
}

TEST_F(PollTest, AJobsResultIsNeverOnlyFigures) {
  WorkspaceHarness h;
  TransferController& controller = h.add_session(test_session_id(1)).controller;
  controller.phase = TransferPhase::Uploading;
  post(controller, upload(TransferEvent::Progress{.path = "a", .sent_bytes = 1, .total_bytes = 2}));
  h.post(JobResult::AccountChanged{std::string("account.role_changed")});
  EXPECT_EQ(poll_workspace(h.ws()), PollChanges::Other);
}

}  // namespace
}  // namespace reelhaul
