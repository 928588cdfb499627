// Sign-in by e-mail code, the token life cycle, refresh (once for many callers), back-off,
// sign-out and the credential store, against the fake account API.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "account/account_client.h"
#include "fake_account_api.h"
#include "fake_clock.h"
#include "fake_tcp.h"
#include "memory_credential_store.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using testing::FakeAccountApi;
using testing::FakeClock;
using testing::MemoryCredentialStore;
using Kind = ApiError::Kind;
using namespace std::chrono_literals;

class SignInTest : public ::testing::Test {
 protected:
  std::shared_ptr<AccountClient> load() {
    AccountClientOptions options;
    options.clock = clock_;
    return load_account(api_.url(), true, "Reelhaul 1.0.5 \xC2\xB7 Linux", store_, dir_.path(),
                        options);
  }

  // Requests a code for `email` and verifies the one the fake mailed.
  void sign_in(AccountClient& client, const std::string& email) {
    ASSERT_TRUE(client.start_sign_in(email, Language::English));
    const auto code = api_.code_for(api_.last_attempt_id());
    ASSERT_TRUE(code);
    auto verified = client.verify_pending_code(*code);
    ASSERT_TRUE(verified) << api_error_kind_name(verified.error().kind);
  }

  std::string account_file() { return testing::read_file(dir_ / "account.json"); }

  // The stored refresh token once `client`'s writes have reached the store.
  std::optional<std::string> stored(AccountClient& client) {
    client.flush_credentials();
    return store_->peek("refresh_token");
  }
  std::optional<std::string> stored() { return stored(*client_); }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  testing::FakeCentral central_;
  FakeAccountApi api_{central_, clock_};
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  testing::TempDir dir_;
  std::shared_ptr<AccountClient> client_ = load();
};

TEST_F(SignInTest, SignInWithCodeStoresTokenAndRemembersAddress) {
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  api_.set_user_locale("de-AT");

  ASSERT_TRUE(client_->start_sign_in("  Ana@Example.COM\t", Language::French));
  const std::string attempt = api_.last_attempt_id();
  EXPECT_EQ(client_->current_sign_in_step(),
            SignInStep(SignInStep::AwaitingCode{"ana@example.com", attempt}));
  EXPECT_EQ(client_->pending_attempt_id(), attempt);
  EXPECT_EQ(client_->displayed_email(), "ana@example.com");
  EXPECT_EQ(api_.requests().back().body, R"({"email":"ana@example.com","locale":"fr"})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "account.json"));  // not written yet

  // The code may be typed with a separator between its groups.
  const std::string code = *api_.code_for(attempt);
  ASSERT_TRUE(client_->verify_pending_code(code.substr(0, 3) + " " + code.substr(3)));
  EXPECT_EQ(api_.requests().back().body, R"({"attempt_id":")" + attempt + R"(","code":")" + code +
                                             "\",\"device\":\"Reelhaul 1.0.5 \xC2\xB7 Linux\"}");
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));
  EXPECT_EQ(stored(), api_.last_refresh_token());
  EXPECT_EQ(client_->saved_language(), Language::German);
  EXPECT_EQ(account_file(), R"({"email":"ana@example.com","locale":"de"})");
  EXPECT_TRUE(client_->cached_access_token());
  EXPECT_EQ(client_->take_vault_failure(), std::nullopt);

  auto me = client_->fetch_me();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->account.email, "ana@example.com");
  EXPECT_EQ(api_.refresh_count(), 0u);
  // The refresh token never leaves the store: it is not in the account file.
  EXPECT_EQ(account_file().find("refresh"), std::string::npos);
}

TEST_F(SignInTest, LocalRefusalsSendNothing) {
  EXPECT_EQ(client_->start_sign_in("ana@localhost", Language::English),
            std::unexpected(ApiError::of(Kind::InvalidEmail)));
  EXPECT_EQ(client_->verify_pending_code("123456"),
            std::unexpected(ApiError::of(Kind::CodeExpired)));
  ASSERT_TRUE(client_->start_sign_in("ana@example.com", Language::English));
  const std::size_t sent = api_.requests().size();
  for (const char* code : {"12345", "1234567", "abcdef", ""}) {
    EXPECT_EQ(client_->verify_pending_code(code),
              std::unexpected(ApiError::invalid_code(ApiError::kMalformedCode)))
        << code;
  }
  EXPECT_EQ(client_->verify_code_for_attempt("another-attempt", "123456"), false);
  EXPECT_EQ(api_.requests().size(), sent);
}

TEST_F(SignInTest, WrongCodeKeepsTheAttemptAndCountsDown) {
  ASSERT_TRUE(client_->start_sign_in("ana@example.com", Language::English));
  const std::string attempt = api_.last_attempt_id();
  const std::string code = *api_.code_for(attempt);
  const std::string wrong = code == "000000" ? "111111" : "000000";
  EXPECT_EQ(client_->verify_pending_code(wrong), std::unexpected(ApiError::invalid_code(2)));
  EXPECT_EQ(client_->verify_pending_code(wrong), std::unexpected(ApiError::invalid_code(1)));
  EXPECT_EQ(client_->pending_attempt_id(), attempt);
  EXPECT_EQ(client_->verify_code_for_attempt(attempt, code), true);
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));
}

TEST_F(SignInTest, ExpiredCodeAndCancelledStep) {
  ASSERT_TRUE(client_->start_sign_in("ana@example.com", Language::English));
  const std::string attempt = api_.last_attempt_id();
  clock_->advance(601s);  // the fake's codes live 600 s
  EXPECT_EQ(client_->verify_pending_code(*api_.code_for(attempt)),
            std::unexpected(ApiError::of(Kind::CodeExpired)));
  EXPECT_EQ(client_->pending_attempt_id(), attempt);

  client_->cancel_code_step();
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_EQ(client_->displayed_email(), "ana@example.com");  // still remembered
}

TEST_F(SignInTest, SignOutClearsTokensButKeepsTheAddress) {
  sign_in(*client_, "ana@example.com");
  const std::string file = account_file();
  client_->log_out();
  ASSERT_EQ(api_.count("POST", "/v1/auth/logout"), 1u);
  EXPECT_TRUE(api_.requests().back().authorization.starts_with("Bearer access-"));
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(client_->displayed_email(), "ana@example.com");
  EXPECT_EQ(account_file(), file);
  EXPECT_EQ(client_->fetch_me(), std::unexpected(ApiError::of(Kind::SessionExpired)));

  // A new client starts signed out.
  auto restarted = load();
  EXPECT_EQ(restarted->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_EQ(restarted->displayed_email(), "ana@example.com");
}

TEST_F(SignInTest, SignOutWithARefusedRefreshSendsNothing) {
  sign_in(*client_, "ana@example.com");
  clock_->advance(3600s);
  api_.revoke_refresh_tokens();
  client_->log_out();
  EXPECT_EQ(api_.count("POST", "/v1/auth/logout"), 0u);
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SignInTest, StaysSignedInAcrossARestart) {
  sign_in(*client_, "ana@example.com");
  client_.reset();

  auto restarted = load();
  EXPECT_EQ(restarted->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));
  EXPECT_FALSE(restarted->cached_access_token());  // access tokens live in memory only
  auto me = restarted->fetch_me();
  ASSERT_TRUE(me);
  EXPECT_EQ(api_.refresh_count(), 1u);
  EXPECT_EQ(stored(*restarted), api_.last_refresh_token());

  // A stored token without a remembered address signs in with an empty e-mail.
  std::filesystem::remove(dir_ / "account.json");
  auto without_file = load();
  EXPECT_EQ(without_file->current_sign_in_step(), SignInStep(SignInStep::SignedIn{""}));
  EXPECT_EQ(without_file->displayed_email(), std::nullopt);

  // A store that cannot be read leaves the user signed out.
  store_->fail_get = true;
  EXPECT_EQ(load()->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
}

TEST_F(SignInTest, ConcurrentRequestsShareOneRefresh) {
  sign_in(*client_, "ana@example.com");
  clock_->advance(3600s);  // the access token has expired for both sides
  api_.refresh_delay = 150ms;
  constexpr int kThreads = 8;
  std::vector<ApiResult<Me>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { results[i] = client_->fetch_me(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(api_.refresh_count(), 1u);
  for (const auto& r : results) EXPECT_TRUE(r.has_value());
  EXPECT_EQ(api_.count("GET", "/v1/me"), static_cast<std::size_t>(kThreads));
}

TEST_F(SignInTest, RefusedRefreshSignsOut) {
  sign_in(*client_, "ana@example.com");
  clock_->advance(3600s);
  api_.revoke_refresh_tokens();
  EXPECT_EQ(client_->fetch_me(), std::unexpected(ApiError::of(Kind::SessionExpired)));
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(api_.count("GET", "/v1/me"), 0u);
}

TEST_F(SignInTest, RefreshRepliesThatEndTheSession) {
  struct Case {
    int status;
    const char* body;
    ApiError error;
  };
  const Case cases[] = {
      {403, R"({"detail":"account_disabled"})", ApiError::of(Kind::AccountDisabled)},
      // Both tokens but no account: not a Tokens record.
      {200, R"({"access_token":"a","refresh_token":"r"})", ApiError::of(Kind::SessionExpired)},
      {200, "garbage", ApiError::of(Kind::SessionExpired)},
  };
  for (const auto& c : cases) {
    sign_in(*client_, "ana@example.com");
    clock_->advance(3600s);
    api_.script("POST", "/v1/auth/refresh", c.status, c.body);
    EXPECT_EQ(client_->valid_access_token(), std::unexpected(c.error)) << c.body;
    EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{})) << c.body;
    EXPECT_EQ(stored(), std::nullopt) << c.body;
  }
}

TEST_F(SignInTest, RefreshNetworkFailureBacksOffAndKeepsCredentials) {
  sign_in(*client_, "ana@example.com");
  clock_->advance(3600s);
  api_.script("POST", "/v1/auth/refresh", 503, "");
  const auto unreachable = std::unexpected(ApiError::network(NetworkIssue::Unreachable));
  EXPECT_EQ(client_->fetch_me(), unreachable);
  EXPECT_EQ(api_.refresh_count(), 1u);
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));

  clock_->advance(29s);
  EXPECT_EQ(client_->fetch_me(), unreachable);  // blocked: nothing sent
  EXPECT_EQ(api_.refresh_count(), 1u);

  clock_->advance(2s);
  EXPECT_TRUE(client_->fetch_me());
  EXPECT_EQ(api_.refresh_count(), 2u);

  // Other failures do not block the next attempt.
  clock_->advance(3600s);
  api_.script("POST", "/v1/auth/refresh", 500, "");
  EXPECT_EQ(client_->fetch_me(), std::unexpected(ApiError::http("", 500)));
  EXPECT_TRUE(client_->fetch_me());
  EXPECT_EQ(api_.refresh_count(), 4u);
}

TEST(RefreshBackoff, BrokenExchangeAfterConnectingBlocksRefreshFor30Seconds) {
  testing::FakeTcpServer reset(testing::FakeTcpServer::Behaviour::Reset);
  auto store = std::make_shared<MemoryCredentialStore>();
  store->put("refresh_token", "stored-token");
  auto clock = std::make_shared<FakeClock>();
  testing::TempDir dir;
  AccountClientOptions options;
  options.clock = clock;
  auto client = load_account(reset.url(), true, "d", store, dir.path(), options);

  ASSERT_FALSE(client->valid_access_token());
  EXPECT_EQ(client->valid_access_token().error().kind, Kind::Network);
  EXPECT_EQ(reset.connections(), 1);  // the second call was refused locally
  clock->advance(30s);
  EXPECT_FALSE(client->valid_access_token());
  EXPECT_EQ(reset.connections(), 2);
  EXPECT_EQ(client->current_sign_in_step(), SignInStep(SignInStep::SignedIn{""}));
  EXPECT_EQ(store->peek("refresh_token"), "stored-token");
}

TEST_F(SignInTest, RejectedAccessTokenIsRefreshedOnceAndRetried) {
  sign_in(*client_, "ana@example.com");
  api_.revoke_access_tokens();
  EXPECT_TRUE(client_->fetch_me());
  EXPECT_EQ(api_.refresh_count(), 1u);
  EXPECT_EQ(api_.count("GET", "/v1/me"), 2u);

  api_.script("GET", "/v1/me", 401, "");
  api_.script("GET", "/v1/me", 401, "");
  EXPECT_EQ(client_->fetch_me(), std::unexpected(ApiError::of(Kind::SessionExpired)));
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  EXPECT_EQ(stored(), std::nullopt);
}

// Runs `request` on a thread of its own while the fake holds back its answer, made when the
// request arrived (a refusal once the access tokens were revoked), and lets the answer go once
// `meanwhile` has run.
template <class Result>
Result answered_after(FakeAccountApi& api, const std::string& method, const std::string& path,
                      const std::function<Result()>& request,
                      const std::function<void()>& meanwhile) {
  api.hold_next(method, path);
  std::optional<Result> result;
  std::thread job([&] { result = request(); });
  const bool held = api.wait_until_held(testing::kWaitLimit);
  if (held) meanwhile();
  api.release_held();
  job.join();
  EXPECT_TRUE(held) << method << " " << path << " never arrived";
  return std::move(*result);
}

// The program may close while a sign-out's request is on its way (it flushes the store as it
// ends): the token is gone from the store by then, whether the request still needs a refresh
// of the access token or not.
TEST_F(SignInTest, ATokenIsGoneFromTheStoreWhileTheSignOutIsOnItsWay) {
  for (const bool expired : {false, true}) {
    SCOPED_TRACE(expired ? "access token expired" : "access token valid");
    sign_in(*client_, "ana@example.com");
    ASSERT_TRUE(stored());
    if (expired) clock_->advance(3600s);
    std::optional<std::string> in_store = "unread";
    answered_after<bool>(
        api_, "POST", "/v1/auth/logout",
        [&] {
          client_->log_out();
          return true;
        },
        [&] {
          client_->flush_credentials();
          in_store = stored();
        });
    EXPECT_EQ(in_store, std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  }
}

// A request of one account that the service refuses only after that account signed out and
// another signed in: the refusal is its answer. No refresh is made for it, it is not sent
// again with the new account's token, and the service refusing that too could not sign the
// new account out.
TEST_F(SignInTest, LateRefusalOfAnEndedSignInIsNeitherRetriedNorClearsTheNext) {
  struct Case {
    const char* method;
    const char* path;  // names the first account's records
    std::function<ApiStatus(AccountClient&)> request;
  };
  const auto status_of = [](const auto& result) -> ApiStatus {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  const Case cases[] = {
      {.method = "POST",
       .path = "/v1/deliveries/del-ana/note",
       .request = [](AccountClient& c) { return c.update_delivery_note("del-ana", "Ana's"); }},
      {.method = "GET",
       .path = "/v1/organizations/org-ana/members",
       .request = [&](AccountClient& c) { return status_of(c.list_members("org-ana")); }},
      {.method = "POST",
       .path = "/v1/deliveries/inv-ana/authorization",
       .request = [&](AccountClient& c) { return status_of(c.fetch_grant("inv-ana")); }},
  };
  central_.set_grant("inv-ana", testing::FakeCentral::sample_grant("https://receiver.invalid/"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sign_in(*client_, "ana@example.com");
    const std::string ana = "Bearer " + api_.last_access_token();
    api_.revoke_access_tokens();  // Ana's request is refused when it arrives
    std::size_t refreshes = 0;
    const ApiStatus result = answered_after<ApiStatus>(
        api_, c.method, c.path, [&] { return c.request(*client_); },
        [&] {
          client_->log_out();
          sign_in(*client_, "bob@example.com");
          refreshes = api_.refresh_count();
          // Were the request sent again, the service would refuse it again.
          api_.script(c.method, c.path, 401, R"({"detail":"invalid_token"})");
        });
    central_.clear_faults();

    EXPECT_EQ(result, std::unexpected(ApiError::of(Kind::SessionExpired)));
    EXPECT_EQ(api_.count(c.method, c.path), 1u);
    for (const auto& r : api_.requests()) {
      if (r.path == c.path) EXPECT_EQ(r.authorization, ana) << "sent with another token";
    }
    EXPECT_EQ(api_.refresh_count(), refreshes);
    EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"bob@example.com"}));
    EXPECT_EQ(stored(), api_.last_refresh_token());
    const auto me = client_->fetch_me();
    EXPECT_TRUE(me && me->account.email == "bob@example.com");
    client_->log_out();
  }
}

// A refresh is no new sign-in: a request refused after another request of the same account
// refreshed the tokens is still refreshed and retried.
TEST_F(SignInTest, RefusalAfterARefreshOfTheSameSignInIsRetried) {
  sign_in(*client_, "ana@example.com");
  api_.revoke_access_tokens();
  const auto me = answered_after<ApiResult<Me>>(
      api_, "GET", "/v1/me", [&] { return client_->fetch_me(); },
      [&] {
        EXPECT_TRUE(client_->list_deliveries());
        EXPECT_EQ(api_.refresh_count(), 1u);
      });
  ASSERT_TRUE(me) << api_error_kind_name(me.error().kind);
  EXPECT_EQ(me->account.email, "ana@example.com");
  EXPECT_EQ(api_.count("GET", "/v1/me"), 2u);
  EXPECT_EQ(api_.requests().back().authorization, "Bearer " + api_.last_access_token());
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));
}

TEST_F(SignInTest, AccessTokenExpiry) {
  // No readable expiry: 840 s from when the reply is applied.
  api_.queue_access_expiry(nullptr);
  sign_in(*client_, "ana@example.com");
  clock_->advance(779s);
  EXPECT_TRUE(client_->cached_access_token());  // 61 s left
  clock_->advance(1s);
  EXPECT_FALSE(client_->cached_access_token());  // 60 s left: refresh first

  // A token given 60 s is never used from the cache.
  api_.queue_access_expiry(60);
  ASSERT_TRUE(client_->valid_access_token());
  EXPECT_FALSE(client_->cached_access_token());
  EXPECT_EQ(api_.refresh_count(), 1u);
  EXPECT_TRUE(client_->fetch_me());
  EXPECT_EQ(api_.refresh_count(), 2u);

  // An expiry as text, and extreme values that must not overflow.
  api_.queue_access_expiry("2100-01-01T00:00:00Z");
  clock_->advance(3600s);
  ASSERT_TRUE(client_->valid_access_token());
  EXPECT_TRUE(client_->cached_access_token());
  const std::size_t refreshes = api_.refresh_count();
  api_.script("POST", "/v1/auth/refresh", 200,
              R"({"access_token":"a","access_expires_at":-9223372036854775808,)"
              R"("refresh_token":"r","account":{"id":"u","email":"ana@example.com"}})");
  clock_->advance(std::chrono::hours(24 * 365 * 100));
  ASSERT_TRUE(client_->valid_access_token());
  EXPECT_FALSE(client_->cached_access_token());
  EXPECT_EQ(api_.refresh_count(), refreshes + 1);
}

TEST_F(SignInTest, FailingStoreIsReportedOnceAsVault) {
  std::atomic<int> announced{0};
  client_->on_vault_failure([&] { ++announced; });
  store_->fail_set = true;
  sign_in(*client_, "ana@example.com");
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"ana@example.com"}));
  EXPECT_TRUE(client_->fetch_me());  // the token still works for this run
  client_->flush_credentials();
  EXPECT_EQ(announced.load(), 1);  // so that a poll shows it without other news
  EXPECT_EQ(client_->take_vault_failure(), ApiError::of(Kind::Vault));
  EXPECT_EQ(client_->take_vault_failure(), std::nullopt);

  // A failure to delete on sign-out does not stop it (the token stays void by its mark).
  store_->fail_remove = true;
  client_->log_out();
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
}

// A store that answers late (a Secret Service waiting for the bus's time-out) holds up neither
// a sign-in nor the end of a lost one, and still ends with what was asked last: a removal asked
// after a set is never overtaken by it, nor a set by an earlier removal.
TEST_F(SignInTest, TheStoreIsWrittenLateInTheOrderAsked) {
  enum class Step { SignIn, LoseSignIn, SignOut };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool token_stored;
  };
  const std::vector<Case> cases = {
      {.name = "set then remove", .steps = {Step::SignIn, Step::LoseSignIn}, .token_stored = false},
      {.name = "remove then set",
       .steps = {Step::SignIn, Step::LoseSignIn, Step::SignIn},
       .token_stored = true},
      {.name = "set, remove, set, remove",
       .steps = {Step::SignIn, Step::LoseSignIn, Step::SignIn, Step::LoseSignIn},
       .token_stored = false},
      {.name = "sign-out after a sign-in", .steps = {Step::SignIn, Step::SignOut},
       .token_stored = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every write waits until let go: a step that waited for one would run out its hold.
    store_->hold_writes();
    const int held_out_before = store_->writes_held_out();
    for (const Step step : c.steps) {
      switch (step) {
        case Step::SignIn:
          sign_in(*client_, "ana@example.com");
          EXPECT_EQ(client_->current_sign_in_step(),
                    SignInStep(SignInStep::SignedIn{"ana@example.com"}));
          EXPECT_TRUE(client_->fetch_me());  // the token is used before the store has it
          break;
        case Step::LoseSignIn:
          clock_->advance(3600s);
          api_.revoke_refresh_tokens();
          EXPECT_EQ(client_->fetch_me(), std::unexpected(ApiError::of(Kind::SessionExpired)));
          EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
          break;
        case Step::SignOut:
          // A sign-out waits for the store: let it answer.
          store_->release_writes();
          client_->log_out();
          // A sign-out returns with the token gone from the store, without a flush.
          EXPECT_EQ(store_->peek("refresh_token"), std::nullopt);
          store_->hold_writes();
          break;
      }
    }
    EXPECT_EQ(store_->writes_held_out(), held_out_before)
        << "a sign-in or the clearing of one waited for the store";
    store_->release_writes();
    const auto expected =
        c.token_stored ? std::optional(api_.last_refresh_token()) : std::nullopt;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(client_->take_vault_failure(), std::nullopt);
    if (c.token_stored) client_->log_out();
  }
}

TEST_F(SignInTest, LanguageFollowsTheAccount) {
  api_.set_user_locale("es");
  sign_in(*client_, "ana@example.com");
  EXPECT_EQ(client_->saved_language(), Language::Spanish);

  // Tokens for another account without a locale: its language is not known.
  const std::string bob =
      R"({"access_token":"a","refresh_token":"r","account":{"id":"u2","email":"Bob@Example.com"}})";
  clock_->advance(3600s);
  api_.script("POST", "/v1/auth/refresh", 200, bob);
  ASSERT_TRUE(client_->valid_access_token());
  EXPECT_EQ(client_->saved_language(), std::nullopt);
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedIn{"bob@example.com"}));
  EXPECT_EQ(account_file(), R"({"email":"bob@example.com","locale":null})");

  // The same account again keeps the language chosen meanwhile.
  client_->set_account_language(Language::French);
  EXPECT_EQ(account_file(), R"({"email":"bob@example.com","locale":"fr"})");
  clock_->advance(3600s);
  api_.script("POST", "/v1/auth/refresh", 200, bob);
  ASSERT_TRUE(client_->valid_access_token());
  EXPECT_EQ(client_->saved_language(), Language::French);
  EXPECT_EQ(load()->saved_language(), Language::French);
}

}  // namespace
}  // namespace reelhaul
