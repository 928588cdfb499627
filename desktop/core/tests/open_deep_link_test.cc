// What a "reelhaul://" link does to the workspace, signed out, waiting for a code and signed
// in, against the fake account API: prefill, remembered ids, and a sign-in completed only for
// the attempt this program started.
#include "workspace/open_deep_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "fake_account_api.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "workspace/jobs.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

using testing::wait_for;

const std::string kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string kUpperUuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const std::string kOtherUuid = "11111111-2222-3333-4444-555555555555";

class OpenDeepLink : public ::testing::Test {
 protected:
  Workspace workspace() {
    Workspace w;
    w.account = load_account(api_.url(), true, "device", store_, dir_.path());
    w.jobs = make_channel<JobResult>(kJobChannelCapacity);
    w.notifier = Notifier([this] { ++notified_; });
    w.link_email = "seed@example.com";
    return w;
  }

  // Asks for a code: the client then waits for it under the returned attempt id.
  std::string await_code(Workspace& w) {
    EXPECT_TRUE(w.account->start_sign_in("ana@example.com", Language::English));
    return api_.last_attempt_id();
  }

  testing::FakeCentral central_;
  testing::FakeAccountApi api_{central_};
  std::shared_ptr<testing::MemoryCredentialStore> store_ =
      std::make_shared<testing::MemoryCredentialStore>();
  testing::TempDir dir_;
  std::atomic<int> notified_{0};
};

TEST_F(OpenDeepLink, SignedOutLinksPrefillAndRememberWithoutRequests) {
  struct Case {
    std::string text;
    std::optional<std::string> link_email = "seed@example.com";
    std::optional<std::string> pending_delivery;
    std::optional<std::string> pending_authorization;
  };
  const Case cases[] = {
      {.text = "reelhaul://delivery/" + kUpperUuid + "//", .pending_delivery = kUuid},
      {.text = " reelhaul://delivery/" + kUuid + "?email=Ana%40Example.io\n",
       .link_email = "ana@example.io",
       .pending_delivery = kUuid},
      {.text = "reelhaul://delivery/" + kUuid.substr(1)},
      {.text = "reelhaul://Delivery/" + kUuid + "?email=a%40b.io"},
      {.text = "reelhaul://authorization/" + kUuid, .pending_authorization = kUuid},
      {.text = "reelhaul://open?email=+BOB%40Example.COM", .link_email = "bob@example.com"},
      {.text = "reelhaul://open/?email=a%40b.io", .link_email = "a@b.io"},
      {.text = "reelhaul://open?email=a%4"},
      {.text = "reelhaul://open?email=nope&email=a%40b.io"},
      {.text = "reelhaul://open?email=a%40b.io%00"},
      {.text = "reelhaul://opened?email=a%40b.io"},
      {.text = "reelhaul://login?attempt=a&code=123456&email=c%40d.io", .link_email = "c@d.io"},
      {.text = "reelhaul://login?attempt=a&code=12345&email=c%40d.io"},
      {.text = "https://example.com/?email=a%40b.io"},
      {.text = std::string(100000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    Workspace w = workspace();
    open_deep_link(w, c.text);
    EXPECT_EQ(w.link_email, c.link_email);
    EXPECT_EQ(w.pending_delivery, c.pending_delivery);
    EXPECT_EQ(w.pending_authorization, c.pending_authorization);
    EXPECT_FALSE(w.sign_in_busy);
    EXPECT_EQ(w.screen, WorkspaceScreen::sign_in());
    EXPECT_FALSE(w.jobs.receiver.try_receive());
  }
  EXPECT_EQ(api_.requests().size(), 0u);
}

TEST_F(OpenDeepLink, LaterLinkOfAKindReplacesTheRememberedOne) {
  Workspace w = workspace();
  open_deep_link(w, "reelhaul://authorization/" + kUuid);
  open_deep_link(w, "reelhaul://authorization/" + kOtherUuid);
  open_deep_link(w, "reelhaul://delivery/" + kOtherUuid);
  open_deep_link(w, "reelhaul://delivery/" + kUuid);
  EXPECT_EQ(w.pending_authorization, kOtherUuid);
  EXPECT_EQ(w.pending_delivery, kUuid);
}

TEST_F(OpenDeepLink, SignInLinkCompletesOnlyThePendingAttempt) {
  Workspace w = workspace();
  // No code requested yet.
  open_deep_link(w, "reelhaul://login?attempt=abc&code=123456");
  EXPECT_FALSE(w.sign_in_busy);

  const std::string attempt = await_code(w);
  const std::string code = *api_.code_for(attempt);
  const std::size_t requests = api_.requests().size();
  // Another attempt, a malformed code, a busy card: nothing.
  open_deep_link(w, "reelhaul://login?attempt=other&code=" + code);
  open_deep_link(w, "reelhaul://login?attempt=" + attempt + "&code=" + code.substr(1));
  w.sign_in_busy = true;
  open_deep_link(w, "reelhaul://login?attempt=" + attempt + "&code=" + code);
  w.sign_in_busy = false;
  EXPECT_FALSE(w.sign_in_busy);
  EXPECT_EQ(api_.requests().size(), requests);
  EXPECT_FALSE(w.jobs.receiver.try_receive());

  // The pending attempt, written with "/" and its pairs the other way round; the e-mail
  // prefills while the code is awaited.
  open_deep_link(w, "reelhaul://login/?code=" + code + "&attempt=" + attempt + "&email=z%40y.io");
  EXPECT_TRUE(w.sign_in_busy);
  EXPECT_EQ(w.link_email, "z@y.io");
  std::optional<JobResult> result;
  ASSERT_TRUE(wait_for([&] { return (result = w.jobs.receiver.try_receive()).has_value(); }));
  const auto* verified = std::get_if<JobResult::CodeVerified>(&result->value);
  ASSERT_NE(verified, nullptr);
  EXPECT_TRUE(verified->outcome.has_value());
  EXPECT_TRUE(signed_in(w));
  EXPECT_TRUE(wait_for([&] { return notified_.load() == 1; }));
}

TEST_F(OpenDeepLink, WrongCodeForThePendingAttemptPostsTheRefusal) {
  Workspace w = workspace();
  const std::string attempt = await_code(w);
  std::string wrong = *api_.code_for(attempt);
  wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
  open_deep_link(w, "reelhaul://login?attempt=" + attempt + "&code=" + wrong);
  EXPECT_TRUE(w.sign_in_busy);
  std::optional<JobResult> result;
  ASSERT_TRUE(wait_for([&] { return (result = w.jobs.receiver.try_receive()).has_value(); }));
  const auto* verified = std::get_if<JobResult::CodeVerified>(&result->value);
  ASSERT_NE(verified, nullptr);
  ASSERT_FALSE(verified->outcome.has_value());
  EXPECT_EQ(verified->outcome.error().kind, ApiError::Kind::InvalidCode);
  EXPECT_FALSE(signed_in(w));
}

TEST_F(OpenDeepLink, SignedInLinksNeverTouchTheEmailOrTheRememberedIds) {
  Workspace w = workspace();
  const std::string attempt = await_code(w);
  ASSERT_TRUE(w.account->verify_pending_code(*api_.code_for(attempt)));
  ASSERT_TRUE(signed_in(w));
  for (const std::string text :
       {"reelhaul://open?email=a%40b.io", "reelhaul://login?attempt=x&code=123456&email=a%40b.io",
        "reelhaul://nothing?email=a%40b.io"}) {
    SCOPED_TRACE(text);
    open_deep_link(w, text);
    EXPECT_EQ(w.link_email, "seed@example.com");
    EXPECT_FALSE(w.sign_in_busy);
    EXPECT_FALSE(w.pending_delivery || w.pending_authorization);
  }
}

TEST_F(OpenDeepLink, SignedInLinksOpenTheirDeliveryOrAuthorization) {
  Workspace w = workspace();
  const std::string attempt = await_code(w);
  ASSERT_TRUE(w.account->verify_pending_code(*api_.code_for(attempt)));
  std::vector<StartedJob> started;
  record_job_starts_for_testing(&started);
  open_deep_link(w, "reelhaul://delivery/" + kUpperUuid + "/?email=a%40b.io");
  open_deep_link(w, "reelhaul://authorization/" + kOtherUuid);
  record_job_starts_for_testing(nullptr);
  EXPECT_EQ(w.opening_delivery, kUuid);
  EXPECT_EQ(started, (std::vector<StartedJob>{{"run_request_grant", {kUuid}}}));
  EXPECT_FALSE(w.pending_delivery);
  // The authorizations have not arrived yet: the open waits for them.
  EXPECT_EQ(w.pending_authorization, kOtherUuid);
  EXPECT_EQ(w.link_email, "seed@example.com");
}

}  // namespace
}  // namespace reelhaul
