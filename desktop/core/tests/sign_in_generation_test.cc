// An answer asked for by one account never shows, and never acts, after another account
// signed in: the central service holds the first account's answer back until after the
// sign-out and the next sign-in, then lets it go.
#include <gtest/gtest.h>

#include "fake_account_api.h"
#include "support/workspace_harness.h"
#include "workspace/poll.h"

namespace reelhaul {
namespace {

using testing::test_session_id;
using testing::wait_for;
using testing::WorkspaceHarness;

Json delivery_json(const std::string& id) {
  return Json{{"id", id},
              {"partner", {{"id", "p1"}, {"name", "Cinema One"}}},
              {"state", "pending"},
              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
              {"dcp_kind", "feature"}};
}

class SignInGenerationTest : public ::testing::Test {
 protected:
  SignInGenerationTest()
      : h_({.signed_in = false, .central_url = api_.url(), .record_jobs = false}) {}

  Workspace& ws() { return h_.ws(); }

  bool poll_until(const std::function<bool()>& done) {
    return wait_for([&] {
      h_.poll();
      return done();
    });
  }

  void sign_in(const std::string& email) {
    ws().sign_in(email);
    ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
    ws().verify_code(*api_.code_for(api_.last_attempt_id()));
    ASSERT_TRUE(poll_until([&] {
      return !ws().sign_in_busy && ws().deliveries_loaded && ws().authorizations_loaded;
    }));
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& d : ws().deliveries) ids.push_back(d.id);
    return ids;
  }

  testing::FakeCentral central_;
  testing::FakeAccountApi api_{central_};
  WorkspaceHarness h_;
};

TEST_F(SignInGenerationTest, AListOfTheAccountThatLeftNeverShows) {
  const std::string first = test_session_id(1);
  const std::string second = test_session_id(2);
  api_.add_delivery(delivery_json(first));
  sign_in("ana@example.com");
  ASSERT_EQ(listed_ids(), std::vector<std::string>{first});

  // A refresh whose deliveries answer (Ana's list) is held back by the service.
  api_.hold_next("GET", "/v1/deliveries");
  ws().refresh();
  ASSERT_TRUE(api_.wait_until_held(std::chrono::seconds(5)));

  ws().sign_out();
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  EXPECT_TRUE(ws().deliveries.empty());

  api_.clear_deliveries();
  api_.add_delivery(delivery_json(second));
  sign_in("bo@example.com");
  ASSERT_EQ(listed_ids(), std::vector<std::string>{second});

  api_.release_held();
  ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
  h_.poll();
  EXPECT_EQ(listed_ids(), std::vector<std::string>{second});
  EXPECT_TRUE(ws().deliveries_loaded);
}

TEST_F(SignInGenerationTest, AListAnsweredAfterTheSignOutIsNotStored) {
  api_.add_delivery(delivery_json(test_session_id(1)));
  sign_in("ana@example.com");
  api_.hold_next("GET", "/v1/deliveries");
  ws().refresh();
  ASSERT_TRUE(api_.wait_until_held(std::chrono::seconds(5)));
  ws().sign_out();
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  api_.release_held();
  ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
  h_.poll();
  EXPECT_TRUE(ws().deliveries.empty());
  EXPECT_FALSE(ws().deliveries_loaded);
}

// Answers of commands that carry the account's records or texts: a new upload, the moves
// and an account change. Each is held back while the account signs out and another signs in.
struct StaleAnswerCase {
  const char* name;
  const char* method;
  std::string path;
  std::function<void(Workspace&)> command;
};

void PrintTo(const StaleAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class StaleAnswerTest : public SignInGenerationTest,
                        public ::testing::WithParamInterface<StaleAnswerCase> {};

TEST_P(StaleAnswerTest, IsNeitherShownNorActedOnForTheNextAccount) {
  const StaleAnswerCase& c = GetParam();
  api_.add_delivery(delivery_json(test_session_id(1)));
  api_.add_authorization(Json{{"id", test_session_id(2)},
                              {"partner", {{"id", "p1"}, {"name", "Cinema One"}}},
                              {"dcp_limit", 3},
                              {"remaining", 2},
                              {"state", "active"},
                              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
                              {"dcp_kind", "feature"}});
  api_.add_organization(Json{{"id", "org-shared"}, {"name", "Shared"}, {"kind", "shared"},
                             {"role", "admin"}});
  sign_in("ana@example.com");
  ws().open_account();
  ASSERT_TRUE(poll_until([&] { return ws().account_profile && ws().account_busy == 0; }));

  api_.hold_next(c.method, c.path);
  c.command(ws());
  ASSERT_TRUE(api_.wait_until_held(std::chrono::seconds(5)));
  ws().sign_out();
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  api_.clear_deliveries();
  api_.add_delivery(delivery_json(test_session_id(3)));
  sign_in("bo@example.com");
  ASSERT_EQ(listed_ids(), std::vector<std::string>{test_session_id(3)});

  api_.release_held();
  ASSERT_TRUE(wait_for([&] { return ws().jobs.receiver.queued() > 0; }));
  h_.poll();
  EXPECT_EQ(listed_ids(), std::vector<std::string>{test_session_id(3)});
  EXPECT_EQ(ws().screen, WorkspaceScreen::list());
  EXPECT_FALSE(ws().opening_delivery.has_value());
  EXPECT_FALSE(ws().account_notice.has_value());
  // No flag is left raised by the dropped answer.
  EXPECT_FALSE(ws().authorization_busy);
  EXPECT_EQ(ws().account_busy, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StaleAnswerTest,
    ::testing::Values(
        StaleAnswerCase{"NewUpload", "POST", "/v1/authorizations/" + test_session_id(2) + "/deliveries",
                        [](Workspace& ws) { ws.new_upload(test_session_id(2), "note"); }},
        StaleAnswerCase{"DeliveryMove", "POST",
                        "/v1/deliveries/" + test_session_id(1) + "/organization",
                        [](Workspace& ws) {
                          ws.account_move_delivery(test_session_id(1), "org-shared");
                        }},
        StaleAnswerCase{"AuthorizationMove", "POST",
                        "/v1/authorizations/" + test_session_id(2) + "/organization",
                        [](Workspace& ws) {
                          ws.account_move_authorization(test_session_id(2), "org-shared");
                        }},
        StaleAnswerCase{"Invitation", "POST", "/v1/organizations/org-shared/members",
                        [](Workspace& ws) {
                          ws.account_invite_member("cy@example.com", "member");
                        }}),
    [](const ::testing::TestParamInfo<StaleAnswerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace reelhaul
