// An answer asked for by one account never shows, and never acts, after another account
// signed in: the central service (or, for the saved-delivery check, the receiver's stand-in)
// holds the first account's answer back until after the sign-out and the next sign-in, then
// lets it go.
#include <gtest/gtest.h>

#include "fake_account_api.h"
#include "support/workspace_harness.h"
#include "view/view_builder.h"
#include "view/view_json.h"
#include "workspace/poll.h"
#include "workspace/session_files.h"

namespace reelhaul {
namespace {

using testing::test_session_id;
using testing::wait_for;
using testing::WorkspaceHarness;

// Ana's records; Bo sees none of them.
const std::string kAnaDelivery = test_session_id(1);
const std::string kAnaAuthorization = test_session_id(2);
const std::string kBoDelivery = test_session_id(3);
constexpr const char* kAnaFilm = "Ana Film Title";
constexpr const char* kBoFilm = "Bo Film Title";
constexpr const char* kAnaOrganization = "org-ana";

Json delivery_json(const std::string& id, const std::string& film) {
  return Json{{"id", id},
              {"partner", {{"id", "p1"}, {"name", "Cinema One"}}},
              {"film", film},
              {"state", "pending"},
              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
              {"dcp_kind", "feature"}};
}

// What a saved-delivery check of the delivery finds.
SessionSummary summary_of(const std::string& film) {
  BusinessContext context;
  context.film = film;
  context.recipient_name = "Cinema One";
  return SessionSummary{Company{"company-1", "Cinema One", Json()}, std::move(context),
                        DeliveryStatus{DeliveryStatus::NotStarted{}}};
}

class SignInGenerationTest : public ::testing::Test {
 protected:
  SignInGenerationTest() : SignInGenerationTest(false) {}
  explicit SignInGenerationTest(bool real_clock)
      : h_({.signed_in = false,
            .central_url = api_.url(),
            .record_jobs = false,
            .real_clock = real_clock}) {}

  Workspace& ws() { return h_.ws(); }

  testing::Waited poll_until(const std::function<bool()>& done,
                             std::source_location where = std::source_location::current()) {
    return h_.poll_until(done, where);
  }

  void sign_in(const std::string& email) {
    ws().sign_in(email);
    ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
    ws().verify_code(*api_.code_for(api_.last_attempt_id()));
    // Every answer of the refresh is in, so that nothing else of this account is on its way.
    ASSERT_TRUE(poll_until([&] {
      return !ws().sign_in_busy && ws().deliveries_loaded && ws().authorizations_loaded &&
             ws().account_profile && ws().account_profile->account.email == email;
    }));
  }

  void sign_out() {
    ws().sign_out();
    ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& d : ws().deliveries) ids.push_back(d.id);
    return ids;
  }

  std::filesystem::path state_path(const std::string& id) {
    return session_state_path(h_.data_dir(), id);
  }

  testing::FakeCentral central_;
  testing::FakeAccountApi api_{central_};
  WorkspaceHarness h_;
};

TEST_F(SignInGenerationTest, AListOfTheAccountThatLeftNeverShows) {
  const std::string first = test_session_id(1);
  const std::string second = test_session_id(2);
  api_.add_delivery(delivery_json(first, kAnaFilm));
  sign_in("ana@example.com");
  ASSERT_EQ(listed_ids(), std::vector<std::string>{first});

  // A refresh whose deliveries answer (Ana's list) is held back by the service.
  api_.hold_next("GET", "/v1/deliveries");
  ws().refresh();
  ASSERT_TRUE(api_.wait_until_held(testing::kWaitLimit));

  sign_out();
  EXPECT_TRUE(ws().deliveries.empty());

  api_.clear_deliveries();
  api_.add_delivery(delivery_json(second, kBoFilm));
  sign_in("bo@example.com");
  ASSERT_EQ(listed_ids(), std::vector<std::string>{second});

  api_.release_held();
  ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
  h_.poll();
  EXPECT_EQ(listed_ids(), std::vector<std::string>{second});
  EXPECT_TRUE(ws().deliveries_loaded);
}

TEST_F(SignInGenerationTest, AListAnsweredAfterTheSignOutIsNotStored) {
  api_.add_delivery(delivery_json(test_session_id(1), kAnaFilm));
  sign_in("ana@example.com");
  api_.hold_next("GET", "/v1/deliveries");
  ws().refresh();
  ASSERT_TRUE(api_.wait_until_held(testing::kWaitLimit));
  sign_out();
  api_.release_held();
  ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
  h_.poll();
  EXPECT_TRUE(ws().deliveries.empty());
  EXPECT_FALSE(ws().deliveries_loaded);
}

// Ana opens her delivery while her sign-in is lost: the delivery is remembered for her, and
// opens once she has signed in again.
TEST_F(SignInGenerationTest, ADeliveryOpenedAsTheSignInIsLostOpensWhenTheSameAccountReturns) {
  const std::string id = test_session_id(1);
  api_.add_delivery(delivery_json(id, kAnaFilm));
  central_.set_refusal(id, 401, "\"invalid_token\"");
  h_.engine()->set_fetch_result_for(state_path(id), summary_of(kAnaFilm));
  sign_in("ana@example.com");
  api_.revoke_refresh_tokens();
  ws().open_delivery(id);
  ASSERT_TRUE(poll_until([&] { return ws().screen.is(ScreenKind::SignIn) && !ws().opening; }));
  ASSERT_EQ(ws().pending_delivery, id);

  central_.set_grant(id, testing::FakeCentral::sample_grant("http://127.0.0.1:9"));
  const std::size_t before = api_.requests().size();
  sign_in("ana@example.com");
  ASSERT_TRUE(poll_until([&] { return ws().screen == WorkspaceScreen::transfer(id); }));
  EXPECT_FALSE(ws().pending_delivery.has_value());
  std::size_t grants = 0;
  const auto all = api_.requests();
  for (std::size_t i = before; i < all.size(); ++i) {
    grants += all[i].path == "/v1/deliveries/" + id + "/authorization";
  }
  EXPECT_EQ(grants, 1u);
}

// Ana opens her delivery and her sign-in is lost meanwhile (her tokens are refused); she signs
// in again. The delivery opens as soon as her first list arrives, wherever the answer to the
// first grant request falls among these steps. Timed on the real clock: no wait of the path
// may hide behind a fake one.
struct LostSignInCase {
  const char* name;
  // The grant request is held back at the service; the loss is then seen through a refresh of
  // the lists, and the grant's answer goes after the sign-in screen shows...
  bool grant_held = false;
  // ...or only once Ana has signed in again.
  bool released_after_sign_in = false;
  // The credential store answers late while the sign-in is lost and while Ana signs in again
  // (a Secret Service waiting for its time-out): neither the clearing of the lost sign-in nor
  // the new one may wait for it.
  bool store_answers_late = false;
};

void PrintTo(const LostSignInCase& c, std::ostream* os) {
  *os << c.name;
}

class LostSignInTest : public SignInGenerationTest,
                       public ::testing::WithParamInterface<LostSignInCase> {
 protected:
  LostSignInTest() : SignInGenerationTest(/*real_clock=*/true) {}
};

TEST_P(LostSignInTest, TheSameAccountSigningInAgainOpensTheDeliveryWithItsFirstList) {
  const LostSignInCase& c = GetParam();
  const std::string id = test_session_id(1);
  const std::string grant_path = "/v1/deliveries/" + id + "/authorization";
  api_.add_delivery(delivery_json(id, kAnaFilm));
  central_.set_refusal(id, 401, "\"invalid_token\"");
  h_.engine()->set_fetch_result_for(state_path(id), summary_of(kAnaFilm));
  sign_in("ana@example.com");

  api_.revoke_access_tokens();
  api_.revoke_refresh_tokens();
  if (c.store_answers_late) h_.store()->hold_writes();
  if (c.grant_held) api_.hold_next("POST", grant_path);
  ws().open_delivery(id);
  if (c.grant_held) {
    ASSERT_TRUE(api_.wait_until_held(testing::kWaitLimit));
    ws().refresh();  // its lists are refused, and so is the refresh of the tokens
  }
  ASSERT_TRUE(poll_until([&] { return ws().screen.is(ScreenKind::SignIn); }));
  if (c.grant_held && !c.released_after_sign_in) {
    api_.release_held();
    ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
    h_.poll();
  }
  ASSERT_TRUE(poll_until([&] { return !ws().opening; }));

  central_.set_grant(id, testing::FakeCentral::sample_grant("http://127.0.0.1:9"));
  const std::size_t before = api_.requests().size();
  ws().sign_in("ana@example.com");
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  ws().verify_code(*api_.code_for(api_.last_attempt_id()));
  // The list of this sign-in, not a late one of the sign-in that was lost.
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy && ws().deliveries_loaded; }));
  if (c.released_after_sign_in) api_.release_held();
  ASSERT_TRUE(poll_until([&] { return ws().screen == WorkspaceScreen::transfer(id); }));
  if (c.store_answers_late) {
    // The store was asked to write, and neither the clearing of the lost sign-in, the new
    // sign-in, its first list nor the opening waited for its answer: every write is still held
    // (one that a step waited for would have run out its hold first). Shown by what happened,
    // not by a step's time, which a busy machine stretches.
    EXPECT_GT(h_.store()->set_calls.load() + h_.store()->remove_calls.load(), 0);
    EXPECT_EQ(h_.store()->writes_held_out(), 0);
    h_.store()->release_writes();
  }
  EXPECT_FALSE(ws().pending_delivery.has_value());
  (void)poll_until([&] { return !ws().front.busy() && ws().jobs.receiver.queued() == 0; });
  std::size_t grants = 0;
  const auto all = api_.requests();
  for (std::size_t i = before; i < all.size(); ++i) grants += all[i].path == grant_path;
  EXPECT_EQ(grants, 1u);
  EXPECT_EQ(ws().sessions.size(), 1u);
  // The store ends with the new sign-in's token, not the removal asked when the sign-in was
  // lost.
  ws().account->flush_credentials();
  EXPECT_EQ(h_.store()->peek(std::string(kRefreshTokenKey)), api_.last_refresh_token());
}

INSTANTIATE_TEST_SUITE_P(
    Grants, LostSignInTest,
    ::testing::Values(LostSignInCase{.name = "GrantAnsweredBeforeTheLossShows"},
                      LostSignInCase{.name = "GrantAnsweredAfterTheLossShows", .grant_held = true},
                      LostSignInCase{.name = "GrantAnsweredAfterTheAccountReturns",
                                     .grant_held = true,
                                     .released_after_sign_in = true},
                      LostSignInCase{.name = "StoreAnswersLate", .store_answers_late = true},
                      LostSignInCase{.name = "StoreAnswersLateWithTheGrantHeld",
                                     .grant_held = true,
                                     .store_answers_late = true}),
    [](const ::testing::TestParamInfo<LostSignInCase>& info) { return info.param.name; });

// One answer asked for by Ana and held back while she signs out and Bo signs in.
struct LateAnswerCase {
  const char* name;
  // The held request (for the central service); empty for the saved-delivery check, whose
  // answer the engine holds back.
  const char* method = "";
  std::string path;
  // What Ana does; it starts the request that is held.
  std::function<void(Workspace&)> ask;
  // The answer goes as soon as Ana has signed out, and reaches the workspace before Bo signs
  // in (otherwise after Bo signed in).
  bool released_after_sign_out = false;
  // Ana's grant for her delivery is refused as for a token the service no longer accepts.
  bool grant_refused = false;
  // Instead of signing out, Ana loses her sign-in while she asks (her refresh token is
  // refused too), and the answer is in before Bo signs in: nothing is held back.
  bool sign_in_lost = false;
};

void PrintTo(const LateAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class LateAnswerTest : public SignInGenerationTest,
                       public ::testing::WithParamInterface<LateAnswerCase> {
 protected:
  // Ana's deliveries, authorization and organisation, her signed-in workspace with its
  // Account screen loaded; and what Bo will see (his own delivery only).
  void ana_signs_in(const LateAnswerCase& c) {
    api_.add_delivery(delivery_json(kAnaDelivery, kAnaFilm));
    api_.add_authorization(Json{{"id", kAnaAuthorization},
                                {"partner", {{"id", "p1"}, {"name", "Cinema One"}}},
                                {"label", "Ana Authorization Label"},
                                {"dcp_limit", 3},
                                {"remaining", 2},
                                {"state", "active"},
                                {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
                                {"dcp_kind", "feature"}});
    api_.add_organization(Json{
        {"id", kAnaOrganization}, {"name", "Ana Studio"}, {"kind", "shared"}, {"role", "admin"}});
    const Grant grant = testing::FakeCentral::sample_grant("http://127.0.0.1:9");
    if (c.grant_refused) {
      central_.set_refusal(kAnaDelivery, 401, "\"invalid_token\"");
    } else {
      central_.set_grant(kAnaDelivery, grant);
    }
    central_.set_grant(kBoDelivery, grant);
    h_.engine()->set_fetch_result_for(state_path(kAnaDelivery), summary_of(kAnaFilm));
    h_.engine()->set_fetch_result_for(state_path(kBoDelivery), summary_of(kBoFilm));

    sign_in("ana@example.com");
    ws().open_account();
    ASSERT_TRUE(poll_until([&] { return ws().account_profile && ws().account_busy == 0; }));
  }

  void bo_signs_in() {
    api_.clear_deliveries();
    api_.clear_authorizations();
    api_.remove_organization(kAnaOrganization);
    api_.add_delivery(delivery_json(kBoDelivery, kBoFilm));
    sign_in("bo@example.com");
  }

  // Lets the held answer go and waits until it has reached the workspace's channels.
  void release(const LateAnswerCase& c) {
    if (c.path.empty()) {
      h_.engine()->release_fetches();
      ASSERT_TRUE(wait_for([&] { return ws().front.events.receiver.queued() > 0; }));
    } else {
      api_.release_held();
      ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
    }
    h_.poll();
  }

  // Whatever the late answer set going (an opening, a check) is given the time to end, so
  // that all it would do shows.
  void settle() {
    (void)poll_until(
        [&] { return !ws().opening && !ws().front.busy() && ws().jobs.receiver.queued() == 0; });
  }

  // Requests since `from` that name one of Ana's records.
  std::vector<std::string> requests_for_ana(std::size_t from) {
    std::vector<std::string> found;
    const auto all = api_.requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto& r = all[i];
      for (const std::string& mark :
           {kAnaDelivery, kAnaAuthorization, std::string(kAnaOrganization)}) {
        if (r.path.find(mark) != std::string::npos || r.body.find(mark) != std::string::npos) {
          found.push_back(r.method + " " + r.path);
        }
      }
    }
    return found;
  }

  std::size_t checks_of(const std::string& id) {
    std::size_t n = 0;
    for (const auto& options : h_.engine()->fetches()) n += options.state == state_path(id);
    return n;
  }
};

TEST_P(LateAnswerTest, NeitherShowsNorActsForTheNextAccount) {
  const LateAnswerCase& c = GetParam();
  ana_signs_in(c);

  if (c.sign_in_lost) {
    api_.revoke_refresh_tokens();
    c.ask(ws());
    ASSERT_TRUE(poll_until([&] { return ws().screen.is(ScreenKind::SignIn) && !ws().opening; }));
    // Remembered, to open again after the next sign-in.
    ASSERT_EQ(ws().pending_delivery, kAnaDelivery);
  } else if (c.path.empty()) {
    h_.engine()->hold_fetches();
    c.ask(ws());
    ASSERT_TRUE(poll_until([&] { return ws().front.running; }));
    ASSERT_TRUE(h_.engine()->wait_until_fetch_held(testing::kWaitLimit));
  } else {
    api_.hold_next(c.method, c.path);
    c.ask(ws());
    ASSERT_TRUE(api_.wait_until_held(testing::kWaitLimit));
  }

  if (!c.sign_in_lost) sign_out();
  if (c.released_after_sign_out) release(c);
  const std::size_t requests_before_bo = api_.requests().size();
  const std::size_t ana_checks = checks_of(kAnaDelivery);
  bo_signs_in();
  const Language bo_language = ws().language;
  ASSERT_EQ(listed_ids(), std::vector<std::string>{kBoDelivery});
  if (!c.released_after_sign_out && !c.sign_in_lost) release(c);
  settle();

  // Bo's View holds none of Ana's records, titles or texts.
  const std::string view = write_view(build_view(ws()));
  for (const char* mark : {kAnaFilm, "Ana Studio", "Ana Authorization Label"}) {
    EXPECT_EQ(view.find(mark), std::string::npos) << mark;
  }
  EXPECT_EQ(view.find(kAnaDelivery), std::string::npos);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{kBoDelivery});
  EXPECT_EQ(ws().screen, WorkspaceScreen::list());
  EXPECT_EQ(find_session(ws(), kAnaDelivery), nullptr);
  EXPECT_FALSE(is_known_delivery(ws(), kAnaDelivery));
  EXPECT_EQ(ws().language, bo_language);
  EXPECT_FALSE(ws().account_notice.has_value());
  EXPECT_FALSE(ws().pending_delivery.has_value());

  // Nothing was asked about Ana's records once Bo signed in.
  EXPECT_EQ(requests_for_ana(requests_before_bo), std::vector<std::string>{});
  EXPECT_EQ(checks_of(kAnaDelivery), ana_checks);

  // Every busy mark is down, and what Ana's opening held is released.
  EXPECT_FALSE(ws().sign_in_busy);
  EXPECT_FALSE(ws().authorization_busy);
  EXPECT_EQ(ws().account_busy, 0u);
  EXPECT_FALSE(ws().opening);
  EXPECT_FALSE(ws().opening_delivery.has_value());
  EXPECT_FALSE(ws().grant_check.has_value());
  EXPECT_FALSE(ws().front.busy());
  EXPECT_EQ(ws().activity_guard->active(), 0u);
  EXPECT_TRUE(lock_session(state_path(kAnaDelivery)).has_value());

  // Bo opens his own delivery.
  ws().open_delivery(kBoDelivery);
  ASSERT_TRUE(poll_until([&] { return ws().screen == WorkspaceScreen::transfer(kBoDelivery); }));
  EXPECT_NE(write_view(build_view(ws())).find(kBoFilm), std::string::npos);
  EXPECT_EQ(ws().sessions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LateAnswerTest,
    ::testing::Values(
        LateAnswerCase{.name = "Grant",
                       .method = "POST",
                       .path = "/v1/deliveries/" + kAnaDelivery + "/authorization",
                       .ask = [](Workspace& ws) { ws.open_delivery(kAnaDelivery); }},
        LateAnswerCase{.name = "GrantRefusedAsExpired",
                       .method = "POST",
                       .path = "/v1/deliveries/" + kAnaDelivery + "/authorization",
                       .ask = [](Workspace& ws) { ws.open_delivery(kAnaDelivery); },
                       .released_after_sign_out = true,
                       .grant_refused = true},
        LateAnswerCase{.name = "GrantWhileTheSignInIsLost",
                       .ask = [](Workspace& ws) { ws.open_delivery(kAnaDelivery); },
                       .grant_refused = true,
                       .sign_in_lost = true},
        LateAnswerCase{.name = "SavedDeliveryCheck",
                       .ask = [](Workspace& ws) { ws.open_delivery(kAnaDelivery); }},
        LateAnswerCase{.name = "NewUpload",
                       .method = "POST",
                       .path = "/v1/authorizations/" + kAnaAuthorization + "/deliveries",
                       .ask = [](Workspace& ws) { ws.new_upload(kAnaAuthorization, "note"); }},
        LateAnswerCase{
            .name = "DeliveryMove",
            .method = "POST",
            .path = "/v1/deliveries/" + kAnaDelivery + "/organization",
            .ask = [](Workspace& ws) { ws.account_move_delivery(kAnaDelivery, kAnaOrganization); }},
        LateAnswerCase{.name = "AuthorizationMove",
                       .method = "POST",
                       .path = "/v1/authorizations/" + kAnaAuthorization + "/organization",
                       .ask =
                           [](Workspace& ws) {
                             ws.account_move_authorization(kAnaAuthorization, kAnaOrganization);
                           }},
        LateAnswerCase{.name = "AccountChange",
                       .method = "POST",
                       .path = std::string("/v1/organizations/") + kAnaOrganization + "/members",
                       .ask =
                           [](Workspace& ws) {
                             // Ana's shared organisation is the one selected.
                             ws.account_invite_member("cy@example.com", "member");
                           }},
        LateAnswerCase{.name = "LanguageSave",
                       .method = "PATCH",
                       .path = "/v1/me",
                       .ask = [](Workspace& ws) { ws.account_set_language("de"); }}),
    [](const ::testing::TestParamInfo<LateAnswerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace reelhaul
