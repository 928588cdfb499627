// Job results applied by the poll, from recorded result sequences: the sign-in card, the
// lists and what they reopen, grants and grant checks, new uploads, notes, abandons, facts,
// and the sign-in generation that keeps one account's data from showing for another.
#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/translate.h"
#include "support/workspace_harness.h"
#include "text/format.h"
#include "text/state_texts.h"
#include "view/view_builder.h"
#include "workspace/job_results.h"

namespace reelhaul {
namespace {

using testing::authorization_record;
using testing::delivery_record;
using testing::sample_facts;
using testing::test_session_id;
using testing::WorkspaceHarness;
using Kind = ApiError::Kind;

// Wraps an ApiError of the given kind as the failed side of a job result, so a case can be written
// as failure(Kind::SessionExpired) wherever a result expects either a value or an error.
std::unexpected<ApiError> failure(Kind kind) {
  return std::unexpected(ApiError::of(kind));
}

// Builds a failed result that carries an HTTP status. The detail text is always the same, so the
// tests that use this depend only on the status, as the failed note save with 500 does.
std::unexpected<ApiError> http_failure(std::uint16_t status) {
  return std::unexpected(ApiError::http("detail", status));
}

// Translates the key into the current language, which the fixture sets to German, so expected
// texts come from the same translations as the texts the code under test produces.
std::string text(std::string_view key) {
  return translate_current(key);
}

// The Info notice with the translated text of key, in the form the workspace sets while opening a
// delivery or after an abandon.
Notice info_notice(std::string_view key) {
  return Notice{NoticeTone::Info, text(key)};
}

// Every test in this fixture runs with LANGUAGE set to German. TearDown removes it again, so tests
// outside the fixture see the environment they started with.
class JobResultsTest : public ::testing::Test {
 protected:
  // The third argument 1 overwrites any value already set, so the system language is German
  // whatever environment the tests run in; the sign-out test expects exactly that language.
  void SetUp() override { setenv("LANGUAGE", "de", 1); }
  void TearDown() override { unsetenv("LANGUAGE"); }
};

TEST_F(JobResultsTest, RefusedCodeKeepsAttemptsLeftUnlessTheCodeWasNotSixDigits) {
  struct Case {
    const char* name;
    ApiError error;
    std::optional<std::int32_t> attempts;
  };
  // A refused code with a count of 2 stores 2. A code refused as malformed (kMalformedCode) clears
  // the count to nullopt. An expired code is not a refusal, so the preset 7 stays.
  const Case cases[] = {
      {.name = "two left", .error = ApiError::invalid_code(2), .attempts = 2},
      {.name = "malformed",
       .error = ApiError::invalid_code(ApiError::kMalformedCode),
       .attempts = std::nullopt},
      // Only a refused code changes the count.
      {.name = "expired", .error = ApiError::of(Kind::CodeExpired), .attempts = 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own signed-out harness, so state from one case cannot carry over and no
    // refresh jobs are started.
    WorkspaceHarness h({.signed_in = false});
    // Preset to 7, so the expired case shows the count left untouched rather than reset to a
    // default.
    h.ws().attempts_left = 7;
    h.ws().sign_in_busy = true;
    h.apply(JobResult::CodeVerified{std::unexpected(c.error)});
    EXPECT_FALSE(h.ws().sign_in_busy);
    EXPECT_EQ(h.ws().attempts_left, c.attempts);
    // In every case the error shown is api_error_text of the same error that came back.
    EXPECT_EQ(h.ws().sign_in_error, api_error_text(c.error));
    EXPECT_TRUE(h.ws().screen.is(ScreenKind::SignIn));
    EXPECT_TRUE(h.take_jobs().empty());
  }
}

// Fills the workspace with state from an earlier account, then checks that a successful
// verification clears all of it, switches to the list and starts a refresh.
TEST_F(JobResultsTest, VerifiedCodeStartsAFreshAccountAndRefreshes) {
  WorkspaceHarness h({.signed_in = false});
  Workspace& ws = h.ws();
  ws.sign_in_busy = true;
  ws.sign_in_error = "old";
  ws.link_email = "x@example.com";
  ws.account_busy = 3;
  ws.create_focus = 4;
  ws.account_windows = {.members = 1, .invitations = 2, .deliveries = 3, .authorizations = 4};
  ws.deliveries.push_back(delivery_record(test_session_id(1)));
  ws.deliveries_loaded = true;
  ws.facts_sent[test_session_id(1)] = sample_facts();
  ws.organization_filter = "org-personal";
  // Taken before the result is applied, because afterwards the generation must be strictly
  // greater; results of jobs started under the old value can then be told apart.
  const auto generation = ws.sign_in_generation;

  // The client is signed in before the result arrives, so the result is applied with an account
  // present.
  h.client_signs_in("ana@example.com");
  h.apply(JobResult::CodeVerified{ApiStatus{}});

  EXPECT_FALSE(ws.sign_in_busy);
  EXPECT_FALSE(ws.sign_in_error);
  EXPECT_FALSE(ws.link_email);
  EXPECT_EQ(ws.account_busy, 0u);
  EXPECT_EQ(ws.create_focus, 0u);
  // All four window starts go back to the default AccountWindowStarts.
  EXPECT_EQ(ws.account_windows, AccountWindowStarts{});
  EXPECT_TRUE(ws.deliveries.empty());
  EXPECT_FALSE(ws.deliveries_loaded);
  EXPECT_TRUE(ws.facts_sent.empty());
  EXPECT_FALSE(ws.organization_filter);
  EXPECT_TRUE(ws.fresh_sign_in);
  EXPECT_TRUE(ws.screen.is(ScreenKind::List));
  EXPECT_GT(ws.sign_in_generation, generation);
  // The refresh is these three load jobs, in this order. Later tests count three jobs after a
  // result as that same refresh.
  EXPECT_EQ(h.take_job_names(), (std::vector<std::string>{"run_load_profile", "run_load_deliveries",
                                                          "run_load_authorizations"}));
}

// Asking for a code clears only the busy flag. The screen stays on SignIn, so the code can be
// entered there, and no job is started.
TEST_F(JobResultsTest, CodeAskedForLeavesTheSignInScreen) {
  WorkspaceHarness h({.signed_in = false});
  h.ws().sign_in_busy = true;
  h.apply(JobResult::SignInStarted{ApiStatus{}});
  EXPECT_FALSE(h.ws().sign_in_busy);
  EXPECT_TRUE(h.ws().screen.is(ScreenKind::SignIn));
  EXPECT_TRUE(h.take_jobs().empty());
}

// The default harness is signed in. A failed verification that starts on the account screen moves
// to the List screen, warns with the same text as sign_in_error, and still refreshes with three
// jobs.
TEST_F(JobResultsTest, FailedVerificationWhileSignedInWarnsOnTheList) {
  WorkspaceHarness h;
  h.ws().screen = WorkspaceScreen::account();
  h.apply(JobResult::CodeVerified{failure(Kind::CodeExpired)});
  const std::string expected = api_error_text(ApiError::of(Kind::CodeExpired));
  EXPECT_EQ(h.ws().sign_in_error, expected);
  EXPECT_EQ(h.ws().list_notice, (Notice{NoticeTone::Warning, expected}));
  EXPECT_TRUE(h.ws().screen.is(ScreenKind::List));
  EXPECT_EQ(h.take_jobs().size(), 3u);
}

TEST_F(JobResultsTest, SignedOutForgetsTheAccountAndTakesTheSystemLanguage) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.sign_in_busy = true;
  ws.pending_delivery = test_session_id(1);
  ws.pending_authorization = test_session_id(2);
  ws.authorizations.push_back(authorization_record(test_session_id(2)));
  ws.authorization_busy = true;
  ws.grant_check = test_session_id(3);
  ws.screen = WorkspaceScreen::sign_in();
  auto& entry = h.add_session(test_session_id(4));
  entry.organization = OrganizationRef{"org-1", "One"};
  ws.account_windows = {.members = 1, .invitations = 2, .deliveries = 3, .authorizations = 4};
  // The client signs out before the SignedOut result is applied, so the result lands on a
  // signed-out client.
  h.client_signs_out();
  h.apply(JobResult::SignedOut{});
  EXPECT_EQ(ws.account_windows, AccountWindowStarts{});
  // The language comes from the LANGUAGE variable the fixture set. It is changed both in the
  // workspace and in the translation layer that current_language reads.
  EXPECT_EQ(ws.language, Language::German);
  EXPECT_EQ(current_language(), Language::German);
  EXPECT_FALSE(ws.sign_in_busy);
  EXPECT_FALSE(ws.pending_delivery);
  EXPECT_FALSE(ws.pending_authorization);
  EXPECT_TRUE(ws.authorizations.empty());
  EXPECT_FALSE(ws.authorization_busy);
  EXPECT_FALSE(ws.grant_check);
  // The organization of the session is cleared because it belongs to the account, while the
  // session entry itself is kept.
  EXPECT_FALSE(ws.sessions[0].organization);
  EXPECT_EQ(ws.sessions.size(), 1u);  // the sessions themselves stay
}

// Checks that a deliveries load lowers ids, sets organizations on sessions and keeps the
// organization filter only while a listed record carries it; a failed load changes nothing.
TEST_F(JobResultsTest, DeliveriesListLowersIdsSetsOrganizationsAndReappliesTheFilter) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  // The record id is uppercased below, and the stored id must then equal this value again. That
  // only holds if the load lowers ids.
  const std::string listed = test_session_id(0xA1);
  h.add_session(listed);
  // This second session has an organization but no record in the list, so the load takes its
  // organization away.
  h.add_session(test_session_id(2)).organization = OrganizationRef{"org-old", "Old"};
  // A filter for an organization that no listed record carries is dropped by the load.
  ws.organization_filter = "org-gone";
  Delivery d = delivery_record(listed, "pending", std::nullopt, "org-7");
  // The char is cast to unsigned char before toupper, because passing a negative char value to
  // toupper is undefined behaviour.
  for (char& ch : d.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{d}});
  ASSERT_EQ(ws.deliveries.size(), 1u);
  EXPECT_EQ(ws.deliveries[0].id, listed);
  EXPECT_TRUE(ws.deliveries_loaded);
  // The session whose id matches the listed record takes that record's organization "org-7".
  EXPECT_EQ(ws.sessions[0].organization, (OrganizationRef{"org-7", "Org org-7"}));
  EXPECT_FALSE(ws.sessions[1].organization);
  EXPECT_FALSE(ws.organization_filter);  // no listed record carries it any more

  // With the filter set to an organization that the record does carry, the same load keeps the
  // filter.
  ws.organization_filter = "org-7";
  h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{d}});
  EXPECT_EQ(ws.organization_filter, "org-7");

  // A failed load leaves the list as it was.
  h.apply(JobResult::DeliveriesLoaded{failure(Kind::TooManyRequests)});
  EXPECT_EQ(ws.deliveries.size(), 1u);
}

// A list over the program's limits is not kept, and the list screen says why instead of looking
// like an account without deliveries; any other failure of a list is ignored.
TEST_F(JobResultsTest, ListsOverTheLimitsAreSaidOnTheListScreenOtherFailuresIgnored) {
  // Checks that a list over the program's limits is refused with a message on the list screen,
  // while other list failures change nothing.
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(0xB1);
  // Builds a failure with status 200 whose detail is the given reason. The limit reasons
  // kListTooLarge and kListTooLong are what mark a refusal; in the loop below, a failure with a
  // similar detail but status 404 changes nothing.
  const auto refused = [](std::string_view reason) {
    return std::unexpected(ApiError::http(std::string(reason), 200));
  };
  // The expected refusal text fills list.too_large with the count limit and the reply size limit,
  // each formatted for the current language.
  const std::string text =
      translate_current("list.too_large", {{"count", format_count(kMaxListLength)},
                                           {"size", format_size_short(kListReplyCap)}});
  // The count is written as the language writes numbers, never as bare digits.
  EXPECT_NE(text.find(format_count(kMaxListLength)), std::string::npos) << text;
  EXPECT_EQ(text.find("250000"), std::string::npos) << text;
  // A list is loaded first, so the later failures have a list in place that they can keep.
  h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{delivery_record(id)}});
  EXPECT_EQ(build_view(ws).list_refusal, std::nullopt);

  // Failures other than the limits change nothing.
  for (const ApiError& other :
       {ApiError::invalid_response(), ApiError::network(NetworkIssue::Offline),
        ApiError::http("list_too_long", 404)}) {
    // describe(other) labels the case, so a failing expectation names the error that caused it.
    SCOPED_TRACE(describe(other));
    h.apply(JobResult::DeliveriesLoaded{std::unexpected(other)});
    h.apply(JobResult::AuthorizationsLoaded{std::unexpected(other)});
    // Neither refused flag is raised, and the loaded list is still there.
    EXPECT_FALSE(ws.deliveries_refused || ws.authorizations_refused);
    EXPECT_EQ(ws.deliveries.size(), 1u);
  }

  // Either list refused: the screen says so; the list in place stays.
  h.apply(JobResult::DeliveriesLoaded{refused(kListTooLarge)});
  // The two lists are refused for different reasons, but the view shows the one shared text.
  h.apply(JobResult::AuthorizationsLoaded{refused(kListTooLong)});
  EXPECT_EQ(ws.deliveries.size(), 1u);
  EXPECT_EQ(build_view(ws).list_refusal, text);
  // An empty deliveries load lifts the refusal of the deliveries. The text remains while the
  // authorizations are still refused, and the empty authorizations load after it removes the text.
  h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{}});
  EXPECT_EQ(build_view(ws).list_refusal, text);  // the authorizations are still refused
  h.apply(JobResult::AuthorizationsLoaded{std::vector<Authorization>{}});
  EXPECT_EQ(build_view(ws).list_refusal, std::nullopt);

  // A refusal belongs to the account it came for.
  h.apply(JobResult::DeliveriesLoaded{refused(kListTooLong)});
  // Clearing the account data also drops a refusal, so the next account does not inherit it.
  clear_account_data(ws);
  EXPECT_EQ(build_view(ws).list_refusal, std::nullopt);
}

// Until a list of a kind has loaded since the sign-in, the list screen says that the list is
// being loaded; a failure then says that it could not be loaded and why, instead of passing for
// an account without deliveries, until a refresh asks again. Once a list was shown, a failed
// refresh keeps it and says nothing. A lost sign-in is the poll's to report.
TEST_F(JobResultsTest, AListThatFailsBeforeAnyHasLoadedSaysSoAndAShownOneStays) {
  // Offline is the failure whose text the screen shows once it replaces the loading message.
  const ApiError offline = ApiError::network(NetworkIssue::Offline);
  const std::string loading = translate_current("list.loading");
  const std::string failed = list_load_failure_text(offline);
  // The failure text contains the error's own text, so the reason is shown along with the failure.
  EXPECT_NE(failed.find(api_error_text(offline)), std::string::npos) << failed;
  struct Case {
    const char* name;
    bool deliveries;
  };
  // The same sequence runs once for each list kind. The other kind serves as the list whose load
  // on its own does not end the loading message.
  for (const Case& c : {Case{"deliveries", true}, Case{"authorizations", false}}) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    const auto fail = [&](const ApiError& error) {
      if (c.deliveries) {
        h.apply(JobResult::DeliveriesLoaded{std::unexpected(error)});
      } else {
        h.apply(JobResult::AuthorizationsLoaded{std::unexpected(error)});
      }
    };
    // Loads one record of deliveries when kind is true and of authorizations when it is false. It
    // is called with the negation of c.deliveries to load the other kind.
    const auto load_one = [&](bool kind) {
      if (kind) {
        h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{delivery_record(test_session_id(7))}});
      } else {
        h.apply(JobResult::AuthorizationsLoaded{
            std::vector<Authorization>{authorization_record(test_session_id(8))}});
      }
    };
    // Checks both view texts in one step: the refusal or failure text, and the loading text.
    const auto says = [&](std::optional<std::string> refusal, std::optional<std::string> waiting) {
      const View view = build_view(ws);
      EXPECT_EQ(view.list_refusal, refusal);
      EXPECT_EQ(view.list_loading, waiting);
    };
    says(std::nullopt, loading);
    load_one(!c.deliveries);  // the other kind alone is not the whole list
    says(std::nullopt, loading);
    // A lost sign-in is left to the poll to report, so the screen keeps saying that the list is
    // loading.
    fail(ApiError::of(Kind::SessionExpired));
    says(std::nullopt, loading);
    fail(offline);
    says(failed, std::nullopt);
    // A refresh asks for the list again, and the screen goes back to loading until the next result
    // arrives.
    ws.refresh();
    says(std::nullopt, loading);
    fail(offline);
    says(failed, std::nullopt);
    // Once this kind has loaded, a later failure says nothing and the one loaded record stays.
    load_one(c.deliveries);
    says(std::nullopt, std::nullopt);
    fail(offline);
    says(std::nullopt, std::nullopt);
    EXPECT_EQ(c.deliveries ? ws.deliveries.size() : ws.authorizations.size(), 1u);
    // Another sign-in starts from nothing again.
    clear_account_data(ws);
    says(std::nullopt, loading);
  }
}

// Checks that a grant refused for an expired session keeps the delivery pending, and that it is
// reopened only by a list loaded after the user signs in again.
TEST_F(JobResultsTest, ExpiredSessionOfAGrantReopensThePendingDeliveryAfterTheNextList) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(5);
  ws.opening_delivery = id;
  ws.opening = true;
  ws.list_notice = info_notice("list.opening");
  // The grant result is for the delivery that is being opened and fails with SessionExpired. The
  // opening state and its notice are cleared, and the delivery becomes pending.
  h.apply(JobResult::GrantReceived{id, failure(Kind::SessionExpired)});
  EXPECT_FALSE(ws.opening_delivery);
  EXPECT_FALSE(ws.opening);
  EXPECT_FALSE(ws.list_notice);
  EXPECT_EQ(ws.pending_delivery, id);

  // A list that arrives while signed out keeps it pending.
  h.client_signs_out();
  // While the user is signed out and on the sign-in screen, a loaded list must neither clear the
  // pending delivery nor start any job.
  ws.screen = WorkspaceScreen::sign_in();
  h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{}});
  EXPECT_EQ(ws.pending_delivery, id);
  EXPECT_TRUE(h.take_jobs().empty());

  h.client_signs_in("ana@example.com");
  ws.screen = WorkspaceScreen::list();
  // After the user signs in again, a list that contains the pending id moves it back to opening
  // and starts exactly one grant request for it.
  h.apply(JobResult::DeliveriesLoaded{std::vector<Delivery>{delivery_record(id)}});
  EXPECT_FALSE(ws.pending_delivery);
  EXPECT_EQ(ws.opening_delivery, id);
  EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_request_grant", {id}}}));
}

// A grant result whose id differs from the delivery being opened leaves the opening state alone,
// and sets no transfer options on the front controller.
TEST_F(JobResultsTest, GrantForAnotherDeliveryChangesNothing) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.opening_delivery = test_session_id(1);
  ws.opening = true;
  h.apply(JobResult::GrantReceived{test_session_id(2), Grant{}});
  EXPECT_TRUE(ws.opening);
  EXPECT_EQ(ws.opening_delivery, test_session_id(1));
  EXPECT_FALSE(ws.front.options);
}

TEST_F(JobResultsTest, GrantRefusalsShowTheirTexts) {
  const std::string id = test_session_id(3);
  struct Case {
    const char* name;
    ApiError error;
    bool from_authorization;
    std::string expected;
  };
  // DeliveryUnavailable gives two different texts. When the listed delivery carries an
  // authorization id, the upload text is shown; otherwise the api error text is shown. Unlike
  // SessionExpired, none of these refusals leaves the delivery pending.
  const Case cases[] = {
      {"unavailable invitation", ApiError::of(Kind::DeliveryUnavailable), false,
       api_error_text(ApiError::of(Kind::DeliveryUnavailable))},
      {"unavailable upload", ApiError::of(Kind::DeliveryUnavailable), true,
       upload_unavailable_text()},
      {"network", ApiError::network(NetworkIssue::Offline), true,
       api_error_text(ApiError::network(NetworkIssue::Offline))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    if (c.from_authorization) {
      h.ws().deliveries.push_back(delivery_record(id, "pending", test_session_id(9)));
    }
    h.ws().opening_delivery = id;
    h.ws().opening = true;
    h.apply(JobResult::GrantReceived{id, std::unexpected(c.error)});
    EXPECT_FALSE(h.ws().opening_delivery);
    EXPECT_FALSE(h.ws().opening);
    EXPECT_EQ(h.ws().list_notice, (Notice{NoticeTone::Error, c.expected}));
    EXPECT_FALSE(h.ws().pending_delivery);
  }
}

TEST_F(JobResultsTest, GrantCheckStartsTheTransferOnSuccessOrNetworkFailureOnly) {
  const std::string id = test_session_id(6);
  struct Case {
    const char* name;
    ApiStatus outcome;
    bool starts;
    std::optional<std::string> error_text;
  };
  // The transfer starts on success and on the network failures Offline and Blocked. It does not
  // start on an expired session, on a missing authorization or delivery, or when the job thread
  // was refused.
  const Case cases[] = {
      {"granted", ApiStatus{}, true, std::nullopt},
      {"offline", std::unexpected(ApiError::network(NetworkIssue::Offline)), true, std::nullopt},
      {"blocked", std::unexpected(ApiError::network(NetworkIssue::Blocked)), true, std::nullopt},
      {"expired session", failure(Kind::SessionExpired), false, std::nullopt},
      {"authorization gone", failure(Kind::AuthorizationUnavailable), false,
       authorization_unavailable_text()},
      {"delivery gone", failure(Kind::DeliveryUnavailable), false, upload_unavailable_text()},
      {"thread refused", std::unexpected(job_not_started_error()), false,
       api_error_text(job_not_started_error())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    SessionEntry& entry = h.add_session(id);
    // The session is made Ready with its transfer options already built, so the outcome of the
    // grant check alone decides whether the transfer starts.
    entry.controller.options = build_transfer_options(
        entry.controller, session_state_path(ws.data_dir, id), "/nonexistent/folder", std::nullopt);
    entry.controller.phase = TransferPhase::Ready;
    ws.grant_check = id;
    // quit_pending is raised, so the test shows that a start which launches clears it and that no
    // start leaves it set.
    ws.quit_pending = true;
    h.apply(JobResult::GrantChecked{id, c.outcome});
    EXPECT_FALSE(ws.grant_check);
    const TransferController& tc = ws.sessions[0].controller;
    if (c.starts) {
      // The started runs are polled with wait_for instead of being read once, so the test does not
      // require the start to be visible at the moment apply returns.
      EXPECT_TRUE(testing::wait_for([&] { return h.engine()->started_runs().size() == 1; }));
      EXPECT_FALSE(ws.quit_pending);  // a start that launched cancels a pending quit
    } else {
      EXPECT_FALSE(tc.running);
      EXPECT_TRUE(h.engine()->started_runs().empty());
      EXPECT_TRUE(ws.quit_pending);
    }
    // Only the cases that name an error text check the controller's notice and status line. The
    // error is shown in both places.
    if (c.error_text) {
      EXPECT_EQ(tc.notice, (Notice{NoticeTone::Error, *c.error_text}));
      EXPECT_EQ(tc.status_line, *c.error_text);
    }
  }
}

// The check that is being awaited is for id 2. A result for id 1 is stale, so it neither clears
// grant_check nor puts a notice on session 1.
TEST_F(JobResultsTest, StaleGrantCheckIsIgnored) {
  WorkspaceHarness h;
  h.add_session(test_session_id(1));
  h.ws().grant_check = test_session_id(2);
  h.apply(JobResult::GrantChecked{test_session_id(1), failure(Kind::AuthorizationUnavailable)});
  EXPECT_EQ(h.ws().grant_check, test_session_id(2));
  EXPECT_FALSE(h.ws().sessions[0].controller.notice);
}

TEST_F(JobResultsTest, NewUploadOpensAtOnceOrWaitsForTheFrontController) {
  const std::string id = test_session_id(7);
  Delivery created = delivery_record(id, "pending", test_session_id(8));
  {
    WorkspaceHarness h;
    h.ws().authorization_busy = true;
    // With nothing running, the upload is opened at once: the busy flag clears, the delivery
    // becomes the created and opening one, and a refresh is followed by a grant request.
    h.apply(JobResult::UploadCreated{created});
    EXPECT_FALSE(h.ws().authorization_busy);
    EXPECT_EQ(h.ws().created_delivery, id);
    EXPECT_EQ(h.ws().opening_delivery, id);
    EXPECT_EQ(h.take_job_names(),
              (std::vector<std::string>{"run_load_profile", "run_load_deliveries",
                                        "run_load_authorizations", "run_request_grant"}));
  }
  {
    WorkspaceHarness h;
    // While the front controller is running, the new upload waits in created_delivery_waiting and
    // is not opened. The listed record with the same id is replaced by the created one.
    h.ws().front.running = true;
    h.ws().deliveries.push_back(delivery_record(id, "expired"));
    h.apply(JobResult::UploadCreated{created});
    ASSERT_EQ(h.ws().deliveries.size(), 1u);
    EXPECT_EQ(h.ws().deliveries[0].state, "pending");  // replaced by id
    EXPECT_EQ(h.ws().created_delivery_waiting, id);
    EXPECT_FALSE(h.ws().created_delivery);
    EXPECT_FALSE(h.ws().opening_delivery);
  }
  {
    WorkspaceHarness h;
    h.ws().authorization_busy = true;
    // A failed create puts its error in the authorization notice and still starts a refresh.
    h.apply(JobResult::UploadCreated{failure(Kind::TooManyInProgress)});
    EXPECT_FALSE(h.ws().authorization_busy);
    EXPECT_EQ(h.ws().authorization_notice,
              (Notice{NoticeTone::Error, api_error_text(ApiError::of(Kind::TooManyInProgress))}));
    EXPECT_EQ(h.take_jobs().size(), 3u);  // refreshed
  }
}

TEST_F(JobResultsTest, SavedNoteReplacesOrClearsTheListedNote) {
  WorkspaceHarness h;
  const std::string id = test_session_id(1);
  h.ws().deliveries.push_back(delivery_record(id, "pending", test_session_id(2)));
  h.apply(JobResult::NoteSaved{id, "for Friday", ApiStatus{}});
  EXPECT_EQ(h.ws().deliveries[0].sender_note, "for Friday");
  // An empty note clears the listed note to nullopt instead of storing an empty string.
  h.apply(JobResult::NoteSaved{id, "", ApiStatus{}});
  EXPECT_FALSE(h.ws().deliveries[0].sender_note);
  // A lost sign-in sets no list notice, because the poll reports it.
  h.apply(JobResult::NoteSaved{id, "x", failure(Kind::SessionExpired)});
  EXPECT_FALSE(h.ws().list_notice);
  h.apply(JobResult::NoteSaved{id, "x", http_failure(500)});
  EXPECT_EQ(h.ws().list_notice->tone, NoticeTone::Error);
  // A failed save shows an Error notice and leaves the listed note as it was, which is cleared at
  // this point.
  EXPECT_FALSE(h.ws().deliveries[0].sender_note);
}

TEST_F(JobResultsTest, AbandonOfARunningSessionPausesItAndKeepsIt) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(1);
  const std::string authorization = test_session_id(2);
  ws.deliveries.push_back(delivery_record(id, "pending", authorization));
  // The running session is paused with a stop request instead of being removed. The listed state
  // becomes "abandoned", the screen moves to the delivery's authorization, and a refresh is
  // started.
  SessionEntry& entry = h.add_session(id);
  entry.controller.running = true;
  ws.screen = WorkspaceScreen::transfer(id);
  ws.authorization_busy = true;
  h.apply(JobResult::DeliveryAbandoned{id, ApiStatus{}});
  ASSERT_EQ(ws.sessions.size(), 1u);
  EXPECT_TRUE(ws.sessions[0].controller.pause_flag->load());
  EXPECT_TRUE(ws.sessions[0].controller.stop_requested);
  EXPECT_EQ(ws.deliveries[0].state, "abandoned");
  EXPECT_EQ(ws.screen, WorkspaceScreen::authorization(authorization));
  EXPECT_EQ(ws.authorization_notice, info_notice("authorization.abandoned"));
  EXPECT_FALSE(ws.authorization_busy);
  EXPECT_EQ(h.take_jobs().size(), 3u);
}

TEST_F(JobResultsTest, AbandonOfAnIdleSessionRemovesItsFilesAndShowsItsAuthorization) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string id = test_session_id(1);
  const std::string authorization = test_session_id(2);
  // A second status file belonging to another id shows that only the abandoned session's file is
  // removed.
  testing::write_file(h.data_dir() / (id + ".status.json"), "{}");
  testing::write_file(h.data_dir() / (test_session_id(3) + ".status.json"), "{}");
  ws.deliveries.push_back(delivery_record(id, "pending", authorization));
  h.add_session(id);
  ws.screen = WorkspaceScreen::transfer(id);
  h.apply(JobResult::DeliveryAbandoned{id, ApiStatus{}});
  EXPECT_TRUE(ws.sessions.empty());
  EXPECT_FALSE(std::filesystem::exists(h.data_dir() / (id + ".status.json")));
  EXPECT_TRUE(std::filesystem::exists(h.data_dir() / (test_session_id(3) + ".status.json")));
  EXPECT_EQ(ws.screen, WorkspaceScreen::authorization(authorization));
  EXPECT_EQ(ws.authorization_notice, info_notice("authorization.abandoned"));
}

TEST_F(JobResultsTest, AbandonFailures) {
  const std::string id = test_session_id(1);
  struct Case {
    const char* name;
    ApiError error;
    bool on_authorization_screen;
    std::string state;
    std::string text;
  };
  // A 409 conflict shows already_received_text on the list screen and keeps the state "pending".
  // NodeUnavailable marks the delivery "abandoning". Any other failure keeps "pending". The notice
  // goes to the authorization screen when that screen is shown and to the list otherwise.
  const Case cases[] = {
      {"already received", ApiError::http("conflict", 409), false, "pending",
       already_received_text()},
      {"node unavailable", ApiError::of(Kind::NodeUnavailable), true, "abandoning",
       api_error_text(ApiError::of(Kind::NodeUnavailable))},
      {"other", ApiError::http("x", 500), true, "pending",
       api_error_text(ApiError::http("x", 500))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    ws.deliveries.push_back(delivery_record(id, "pending", test_session_id(2)));
    if (c.on_authorization_screen) ws.screen = WorkspaceScreen::authorization(test_session_id(2));
    ws.authorization_busy = true;
    h.apply(JobResult::DeliveryAbandoned{id, std::unexpected(c.error)});
    EXPECT_FALSE(ws.authorization_busy);
    EXPECT_EQ(ws.deliveries[0].state, c.state);
    const Notice expected{NoticeTone::Error, c.text};
    EXPECT_EQ(c.on_authorization_screen ? ws.authorization_notice : ws.list_notice, expected);
    EXPECT_EQ(h.take_jobs().size(), 3u);
  }
}

TEST_F(JobResultsTest, FactsFailuresAreQueuedForRetryOnlyWhenPassingAndStillCurrent) {
  const std::string id = test_session_id(1);
  struct Case {
    const char* name;
    ApiError error;
    bool replaced;
    bool retried;
  };
  // A failure is queued for retry after network errors, an expired session, server errors and
  // vault errors. It is not queued after a 410, after DeliveryUnavailable, or when newer facts
  // have replaced the ones that were sent.
  const Case cases[] = {
      {"network", ApiError::network(NetworkIssue::Unreachable), false, true},
      {"session expired", ApiError::of(Kind::SessionExpired), false, true},
      {"server error", ApiError::http("x", 500), false, true},
      {"vault", ApiError::of(Kind::Vault), false, true},
      {"gone", ApiError::http("x", 410), false, false},
      {"delivery unavailable", ApiError::of(Kind::DeliveryUnavailable), false, false},
      {"network, replaced", ApiError::network(NetworkIssue::Offline), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    // In the replaced case, facts_sent already holds "Newer" facts, so the failed result concerns
    // facts that are no longer current.
    h.ws().facts_sent[id] = c.replaced ? sample_facts("Newer") : sample_facts();
    h.apply(JobResult::FactsSent{id, sample_facts(), std::unexpected(c.error)});
    EXPECT_EQ(h.ws().facts_retry.contains(id), c.retried);
    // Right after the result, facts_sent keeps the entry in every case; only a refresh removes it.
    EXPECT_TRUE(h.ws().facts_sent.contains(id));
    // The next refresh forgets what is to be sent again.
    h.ws().refresh();
    // The refresh drops an entry from facts_sent only when it is queued for retry, so those facts
    // are sent again.
    EXPECT_EQ(h.ws().facts_sent.contains(id), !c.retried);
  }
}

TEST_F(JobResultsTest, ASignInChangeLowersItsFlagsAndDropsOlderResultsWhole) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::uint64_t old = ws.sign_in_generation;
  ws.authorization_busy = true;
  ws.account_busy = 2;
  ws.opening = true;
  ws.opening_delivery = test_session_id(2);
  ws.list_notice = Notice{NoticeTone::Info, "opening"};
  ws.grant_check = test_session_id(3);
  // Starting a new generation lowers every busy and opening flag by itself, without waiting for
  // any result.
  begin_sign_in_generation(ws);
  EXPECT_FALSE(ws.authorization_busy);
  EXPECT_EQ(ws.account_busy, 0u);
  EXPECT_FALSE(ws.opening);
  EXPECT_FALSE(ws.opening_delivery);
  EXPECT_FALSE(ws.list_notice);
  EXPECT_FALSE(ws.grant_check);
  const std::string id = test_session_id(1);
  // Each of these results is posted with the old generation, as if it came from a job started
  // before the change.
  h.post_with_generation(JobResult::DeliveriesLoaded{std::vector<Delivery>{delivery_record(id)}},
                         old);
  h.post_with_generation(
      JobResult::AuthorizationsLoaded{std::vector<Authorization>{authorization_record(id)}}, old);
  h.post_with_generation(JobResult::ProfileLoaded{testing::profile_record("ana@example.com", {})},
                         old);
  h.post_with_generation(
      JobResult::AccountProfileLoaded{testing::profile_record("ana@example.com", {})}, old);
  h.post_with_generation(JobResult::MembersLoaded{"org-1", Members{}}, old);
  // Raised again after the change, so the old UploadCreated failure, which would lower it when
  // applied, is shown to be dropped.
  ws.authorization_busy = true;
  h.post_with_generation(JobResult::UploadCreated{failure(Kind::TooManyInProgress)}, old);
  h.post_with_generation(JobResult::LanguageSaved{ApiStatus{}, Language::German}, old);
  h.post_with_generation(JobResult::NoteSaved{id, "note", failure(Kind::NoAccess)}, old);
  // The poll applies everything that was posted. Because all of it carries the old generation,
  // none of it may take effect; for example the language stays English instead of the German saved
  // by the old result.
  h.poll();
  EXPECT_EQ(ws.language, Language::English);
  EXPECT_FALSE(ws.account_notice);
  EXPECT_FALSE(ws.list_notice);
  EXPECT_TRUE(ws.deliveries.empty());
  EXPECT_FALSE(ws.deliveries_loaded);
  EXPECT_TRUE(ws.authorizations.empty());
  EXPECT_FALSE(ws.authorizations_loaded);
  EXPECT_FALSE(ws.account_profile);
  EXPECT_FALSE(ws.members);
  // Raised by a request of the account now signed in: an older answer leaves it alone.
  EXPECT_TRUE(ws.authorization_busy);
}

}  // namespace
}  // namespace reelhaul
