// The credential writer with a store that fails, answers late or does not answer: the mark that
// keeps a stored token void, bounded waits, and a thread left in the store after the writer ends.
#include "account/credential_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory_credential_store.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using testing::MemoryCredentialStore;
using namespace std::chrono_literals;

const std::string kKey(kRefreshTokenKey);

class CredentialWriterTest : public ::testing::Test {
 protected:
  bool marked() const { return std::filesystem::exists(dir_ / kVoidTokenMarkName); }

  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  testing::TempDir dir_;
};

// The mark goes only once the store is known to hold no void token: after a removal asked
// after it, or a later set, has been made; never after a write that failed, nor after a set
// asked before it that the store made late.
TEST_F(CredentialWriterTest, TheMarkGoesOnlyOnceTheVoidTokenIsGone) {
  enum class Op { Set, Void, Remove, FailSet, FailRemove, Recover, Hold, InStore, Release, Flush };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::optional<std::string> stored;
    bool marked;
  };
  const Case cases[] = {
      {.name = "removal made",
       .ops = {Op::Void, Op::Remove},
       .stored = std::nullopt,
       .marked = false},
      {.name = "removal failed",
       .ops = {Op::FailRemove, Op::Void, Op::Remove},
       .stored = "old",
       .marked = true},
      {.name = "removal failed, then a new sign-in stored",
       .ops = {Op::FailRemove, Op::Void, Op::Remove, Op::Flush, Op::Recover, Op::Set},
       .stored = "new",
       .marked = false},
      {.name = "removal failed, and the new sign-in's set failed too",
       .ops = {Op::FailRemove, Op::FailSet, Op::Void, Op::Remove, Op::Flush, Op::Set},
       .stored = "old",
       .marked = true},
      {.name = "a set asked before the mark and made after it, then the removal failed",
       .ops = {Op::Hold, Op::Set, Op::InStore, Op::Void, Op::Remove, Op::FailRemove, Op::Release},
       .stored = "new",
       .marked = true},
      {.name = "marked again before its removal was made",
       .ops = {Op::Hold, Op::Void, Op::Remove, Op::InStore, Op::Void, Op::Release},
       .stored = std::nullopt,
       .marked = false},
      {.name = "marked, no removal asked yet, then a set",
       .ops = {Op::Void, Op::Set},
       .stored = "new",
       .marked = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto store = std::make_shared<MemoryCredentialStore>();
    store->put(kKey, "old");
    {
      CredentialWriter writer(store, dir.path());
      for (const Op op : c.ops) {
        switch (op) {
          case Op::Set:
            writer.ask("new");
            break;
          case Op::Void:
            writer.void_stored_token();
            EXPECT_TRUE(std::filesystem::exists(dir / kVoidTokenMarkName));
            break;
          case Op::Remove:
            writer.ask(std::nullopt);
            break;
          case Op::FailSet:
            store->fail_set = true;
            break;
          case Op::FailRemove:
            store->fail_remove = true;
            break;
          case Op::Recover:
            store->fail_set = false;
            store->fail_remove = false;
            break;
          case Op::Hold:
            store->hold_writes();
            break;
          case Op::InStore:  // the write asked is being made, held by the store
            ASSERT_TRUE(testing::wait_for(
                [&] { return store->set_calls.load() + store->remove_calls.load() == 1; }));
            break;
          case Op::Release:
            store->release_writes();
            break;
          case Op::Flush:
            EXPECT_TRUE(writer.flush(30s));
            break;
        }
      }
      store->release_writes();
      EXPECT_TRUE(writer.flush(30s));
    }
    EXPECT_EQ(store->peek(kKey), c.stored);
    EXPECT_EQ(std::filesystem::exists(dir / kVoidTokenMarkName), c.marked);
  }
}

// A mark left by an earlier run: the stored token is not read, its removal is asked, and the
// mark goes once it is made; a store that still fails keeps both.
TEST_F(CredentialWriterTest, AMarkFoundAtStartVoidsTheStoredTokenUntilItIsRemoved) {
  for (const bool store_fails : {false, true}) {
    SCOPED_TRACE(store_fails ? "store fails" : "store answers");
    testing::TempDir dir;
    auto store = std::make_shared<MemoryCredentialStore>();
    store->put(kKey, "void-token");
    testing::write_file(dir / kVoidTokenMarkName, "");
    store->fail_remove = store_fails;
    {
      CredentialWriter writer(store, dir.path());
      EXPECT_EQ(writer.stored_token_at_start(), std::nullopt);
      EXPECT_TRUE(writer.flush(30s));
    }
    EXPECT_EQ(store->get_calls.load(), 0) << "the void token was read";
    EXPECT_EQ(store->remove_calls.load(), 1);
    EXPECT_EQ(store->peek(kKey),
              store_fails ? std::optional<std::string>("void-token") : std::nullopt);
    EXPECT_EQ(std::filesystem::exists(dir / kVoidTokenMarkName), store_fails);
  }
  // Without a mark, the stored token is the one to start with.
  store_->put(kKey, "token");
  CredentialWriter writer(store_, dir_.path());
  EXPECT_EQ(writer.stored_token_at_start(), "token");
}

// A store that does not answer holds neither a flush nor the writer's end beyond their limits;
// the thread left in the store ends the writes on its own once the store answers, and never
// calls the failure hook of a writer that has ended.
TEST_F(CredentialWriterTest, AStoreThatDoesNotAnswerHoldsNoWaitBeyondItsLimit) {
  auto announced = std::make_shared<std::atomic<int>>(0);
  store_->hold_writes();
  store_->fail_set = true;
  {
    CredentialWriter writer(store_, dir_.path());
    writer.on_set_failure([announced] { ++*announced; });
    writer.ask("token");
    ASSERT_TRUE(testing::wait_for([&] { return store_->set_calls.load() == 1; }));
    EXPECT_FALSE(writer.flush(50ms));
    writer.void_stored_token();
    writer.ask(std::nullopt);  // queued behind the set still in the store
  }
  // The writer's end gave up on the store: had it waited for the store, the store's hold
  // would have run out.
  EXPECT_EQ(store_->writes_held_out(), 0);
  EXPECT_TRUE(marked());

  store_->release_writes();  // the set still fails
  ASSERT_TRUE(testing::wait_for([&] { return !marked(); }, 30s))
      << "the removal asked before the writer ended was never made";
  EXPECT_EQ(store_->remove_calls.load(), 1);
  EXPECT_EQ(store_->peek(kKey), std::nullopt);
  EXPECT_EQ(announced->load(), 0) << "the hook of an ended writer was called";
  EXPECT_EQ(store_->writes_held_out(), 0);
}

// A failed removal is logged, without the secret; a removal made is not.
TEST_F(CredentialWriterTest, AFailedRemovalIsLoggedWithoutTheSecret) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "fails" : "made");
    auto store = std::make_shared<MemoryCredentialStore>();
    store->put(kKey, "secret-refresh-token");
    store->fail_remove = fails;
    ::testing::internal::CaptureStderr();
    {
      CredentialWriter writer(store, dir_.path());
      writer.void_stored_token();
      writer.ask(std::nullopt);
      EXPECT_TRUE(writer.flush(30s));
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("secret-refresh-token"), std::string::npos) << log;
    const bool logged =
        log.find("could not remove the stored sign-in: store unavailable") != std::string::npos;
    EXPECT_EQ(logged, fails) << log;
  }
}

}  // namespace
}  // namespace reelhaul
