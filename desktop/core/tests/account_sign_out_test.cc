// A sign-out against a keyring that answers, answers late, fails or does not answer: the
// sign-out ends within its bound, and no later start comes up signed in with the token it ended,
// while a new sign-in is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/account_client.h"
#include "fake_account_api.h"
#include "fake_clock.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::MemoryCredentialStore;
using namespace std::chrono_literals;

const std::string kKey(kRefreshTokenKey);

TEST(SignOut, TheNextStartIsSignedOutWhateverTheKeyringDidWithTheRemoval) {
  enum class Keyring { Answers, AnswersLate, Fails, DoesNotAnswer };
  struct Case {
    const char* name;
    Keyring keyring;
    bool removed_by_the_sign_out;
  };
  const Case cases[] = {
      {.name = "answers", .keyring = Keyring::Answers, .removed_by_the_sign_out = true},
      {.name = "answers late, within the sign-out's wait",
       .keyring = Keyring::AnswersLate,
       .removed_by_the_sign_out = true},
      {.name = "fails", .keyring = Keyring::Fails, .removed_by_the_sign_out = false},
      {.name = "does not answer",
       .keyring = Keyring::DoesNotAnswer,
       .removed_by_the_sign_out = false},
  };
  auto clock = std::make_shared<testing::FakeClock>();
  testing::FakeCentral central;
  testing::FakeAccountApi api{central, clock};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto store = std::make_shared<MemoryCredentialStore>();
    const auto start = [&] {
      AccountClientOptions options;
      options.clock = clock;
      return load_account(api.url(), true, "device", store, dir.path(), options);
    };
    const auto sign_in = [&](AccountClient& client) {
      ASSERT_TRUE(client.start_sign_in("ana@example.com", Language::English));
      const auto code = api.code_for(api.last_attempt_id());
      ASSERT_TRUE(code);
      ASSERT_TRUE(client.verify_pending_code(*code));
      ASSERT_TRUE(client.flush_credentials(30s));
    };
    const auto signed_in = [](const AccountClient& client) {
      return client.current_sign_in_step().get<SignInStep::SignedIn>() != nullptr;
    };
    const auto marked = [&] { return std::filesystem::exists(dir / kVoidTokenMarkName); };

    auto first = start();
    sign_in(*first);
    const std::string token = api.last_refresh_token();
    ASSERT_EQ(store->peek(kKey), token);

    switch (c.keyring) {
      case Keyring::Answers:
        break;
      case Keyring::AnswersLate:
        store->write_delay = 500ms;
        break;
      case Keyring::Fails:
        store->fail_remove = true;
        break;
      case Keyring::DoesNotAnswer:
        store->hold_writes();
        break;
    }
    first->log_out();
    EXPECT_FALSE(signed_in(*first));
    // The sign-out gave up on a keyring that does not answer: had it waited, the store's hold
    // would have run out.
    EXPECT_EQ(store->writes_held_out(), 0);
    EXPECT_EQ(store->peek(kKey), c.removed_by_the_sign_out ? std::nullopt : std::optional(token));
    EXPECT_EQ(marked(), !c.removed_by_the_sign_out);

    // The next start, the keyring as it was: signed out, and the void token never read.
    const int reads = store->get_calls.load();
    auto second = start();
    EXPECT_FALSE(signed_in(*second));
    if (!c.removed_by_the_sign_out) EXPECT_EQ(store->get_calls.load(), reads);

    // The keyring answers again: a start removes the void token, and the mark goes with it.
    store->write_delay = 0ms;
    store->fail_remove = false;
    store->release_writes();
    EXPECT_TRUE(first->flush_credentials(30s));
    EXPECT_TRUE(second->flush_credentials(30s));
    auto third = start();
    EXPECT_FALSE(signed_in(*third));
    EXPECT_TRUE(third->flush_credentials(30s));
    EXPECT_EQ(store->peek(kKey), std::nullopt);
    EXPECT_FALSE(marked());

    // A new sign-in is kept across the next start.
    sign_in(*third);
    EXPECT_TRUE(signed_in(*start()));
    EXPECT_EQ(store->writes_held_out(), 0);
  }
}

}  // namespace
}  // namespace reelhaul
