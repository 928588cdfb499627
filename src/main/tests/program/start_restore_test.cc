// The start's restore off the main thread, against a keyring that answers at once, late within
// the start's bound, never, or not before the program ends: the caller never waits for the
// keyring, the workspace reaches the main loop once, signed in when the token came in time and
// signed out otherwise, and a token not read in time stays in the keyring for the next start.
#include "shell/start_restore.h"

#include <gtest/gtest.h>

#include <chrono>

#include "memory_credential_store.h"
#include "shell/bounded_read_store.h"
#include "support/fake_toolkit.h"
#include "support/host_fixture.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using testing::FakeToolkit;
using testing::MemoryCredentialStore;
using testing::TempDir;
using testing::wait_for;

enum class Keyring { AtOnce, Late, Never, ProgramEnds };

TEST(StartRestore, TheWindowNeverWaitsForTheKeyringAndTheStartEndsSignedInOnlyWhenItAnswers) {
  struct Case {
    const char* name;
    Keyring keyring;
    std::chrono::milliseconds limit;
    bool signed_in;
  };
  // A generous bound where the keyring answers in time, so that a busy machine does not turn
  // an answer in time into a late one; a short one where it is meant to run out.
  const Case cases[] = {
      {.name = "answers at once", .keyring = Keyring::AtOnce, .limit = 60s, .signed_in = true},
      {.name = "answers late, within the bound",
       .keyring = Keyring::Late,
       .limit = 60s,
       .signed_in = true},
      {.name = "never answers", .keyring = Keyring::Never, .limit = 200ms, .signed_in = false},
      {.name = "has not answered when the program ends",
       .keyring = Keyring::ProgramEnds,
       .limit = 60s,
       .signed_in = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto store = std::make_shared<MemoryCredentialStore>();
    store->put(std::string(kRefreshTokenKey), "refresh-1");
    if (c.keyring != Keyring::AtOnce) store->hold_reads();
    auto keyring = std::make_shared<BoundedReadStore>(store, c.limit);
    auto toolkit = std::make_shared<FakeToolkit>();
    std::optional<Workspace> restored;
    int ready_calls = 0;

    std::thread restore = restore_off_main(
        toolkit,
        [&dir, keyring] {
          return restore_workspace(dir.path(), testing::test_config(), Notifier(), keyring);
        },
        [&](Workspace workspace) {
          ++ready_calls;
          restored.emplace(std::move(workspace));
        });

    if (c.keyring != Keyring::AtOnce) {
      // The caller is back while the keyring has been asked and has not answered: nothing
      // reached the main loop, which is free to draw the window and answer it (not checked
      // where the short bound may already have run out).
      ASSERT_TRUE(wait_for([&] { return store->get_calls.load() == 1; }));
      if (c.keyring != Keyring::Never) {
        EXPECT_EQ(toolkit->posted_count(), 0u);
      }
      if (c.keyring == Keyring::Late) store->release_reads();
      if (c.keyring == Keyring::ProgramEnds) keyring->give_up();
    }
    ASSERT_TRUE(wait_for([&] { return toolkit->posted_count() == 1; }));
    if (restore.joinable()) restore.join();
    EXPECT_EQ(ready_calls, 0) << "the workspace is handed over on the main loop only";
    toolkit->run_posted();
    ASSERT_EQ(ready_calls, 1);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(signed_in(*restored), c.signed_in);
    EXPECT_EQ(restored->screen.kind, c.signed_in ? ScreenKind::List : ScreenKind::SignIn);
    EXPECT_EQ(store->get_calls.load(), 1);
    // A token read late is left in the keyring, for the next start.
    store->release_reads();
    EXPECT_EQ(store->peek(std::string(kRefreshTokenKey)), "refresh-1");
    EXPECT_EQ(store->remove_calls.load(), 0);
  }
}

TEST(BoundedReadStore, AReadThatRunsOutLeavesTheKeyringToAnswerAloneAndTheNextReadFindsIt) {
  auto store = std::make_shared<MemoryCredentialStore>();
  store->put("k", "v");
  store->hold_reads();
  BoundedReadStore short_bound(store, 50ms);
  const auto late = short_bound.get("k");
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().find("has not answered"), std::string::npos) << late.error();

  // The next start's read, with a bound that a busy machine's late thread does not run out.
  store->release_reads();
  BoundedReadStore bounded(store, 60s);
  const auto answered = bounded.get("k");
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ(*answered, std::optional<std::string>("v"));
  ASSERT_TRUE(wait_for([&] { return store->get_calls.load() == 2; }));

  // A store's own failure, and its writes, come through as they are.
  store->fail_get = true;
  EXPECT_EQ(bounded.get("k").error(), "store unavailable");
  ASSERT_TRUE(bounded.set("k", "w").has_value());
  EXPECT_EQ(store->peek("k"), "w");
  ASSERT_TRUE(bounded.remove("k").has_value());
  EXPECT_EQ(store->peek("k"), std::nullopt);

  // Given up on, every read fails at once and the keyring is not asked again, also when it
  // would answer at once (a read's thread that answered before its caller looked once came
  // through).
  store->fail_get = false;
  bounded.give_up();
  const int asked = store->get_calls.load();
  for (int read = 0; read < 20; ++read) {
    const auto ended = bounded.get("k");
    ASSERT_FALSE(ended.has_value()) << "read " << read;
    EXPECT_EQ(ended.error(), "the program ended before the keyring answered");
  }
  // Meant to run out: a read's own thread would have asked the store well within it.
  EXPECT_FALSE(wait_for([&] { return store->get_calls.load() != asked; }, 200ms));
}

}  // namespace
}  // namespace reelhaul
