// "account.json": what is read back from it, its exact form, and writes racing each other.
#include <gtest/gtest.h>

#include <thread>

#include "account/account_client.h"
#include "account/account_file.h"
#include "account/credential_store.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

// Each case puts the given text, or no file at all, in a fresh folder and reads it back; text that
// is not a JSON object yields an empty AccountFile, while inside an object each field is judged on
// its own.
TEST(AccountFile, ReadingTable) {
  struct Case {
    const char* content;  // nullptr: no file
    AccountFile expected;
  };
  // An email is kept untrimmed and in its own case; a non-string email is dropped while the locale
  // beside it is kept; "DE", "de_DE" and 1 are all refused as locales; unknown keys are ignored;
  // of two "email" keys the later wins.
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"not json", {}},
      {"[\"a@b.c\",\"fr\"]", {}},
      {R"({"email":"a@b.c","locale":"fr"})", {"a@b.c", Language::French}},
      {R"({"email":" A@B.c ","locale":null})", {" A@B.c ", std::nullopt}},
      {R"({"email":7,"locale":"de"})", {std::nullopt, Language::German}},
      {R"({"locale":"DE"})", {}},
      {R"({"locale":"de_DE"})", {}},
      {R"({"locale":1})", {}},
      {R"({"email":"a@b.c","locale":"es","other":[1,2]})", {"a@b.c", Language::Spanish}},
      {R"({"email":"x@y.z","email":"a@b.c"})", {"a@b.c", std::nullopt}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.content != nullptr) testing::write_file(dir / "account.json", c.content);
    // The content is streamed into the failure message so that a failing case can be told apart.
    EXPECT_EQ(read_account_file(dir.path()), c.expected) << (c.content ? c.content : "(none)");
  }
}

TEST(AccountFile, WrittenCompactInFixedOrder) {
  // An empty record still writes both keys, as null, email first, with no spaces.
  EXPECT_EQ(account_file_text({}), R"({"email":null,"locale":null})");
  EXPECT_EQ(account_file_text({"a@b.c", Language::Spanish}), R"({"email":"a@b.c","locale":"es"})");
  testing::TempDir dir;
  // The quote inside the address must be escaped on writing and restored unchanged by the read
  // below.
  ASSERT_TRUE(write_account_file(dir.path(), {"a\"b@c.d", Language::German}));
  EXPECT_EQ(testing::read_file(dir / "account.json"), R"({"email":"a\"b@c.d","locale":"de"})");
  EXPECT_EQ(read_account_file(dir.path()), (AccountFile{"a\"b@c.d", Language::German}));
  // A folder that does not exist is a failure, which the client drops.
  EXPECT_FALSE(write_account_file(dir / "missing", {}));
}

// Eight threads each write 25 times, odd ones the record a and even ones b; addresses thousands of
// characters long make an interleaved or cut-short file equal to neither text.
TEST(AccountFile, ConcurrentWritesLeaveOneWholeFile) {
  testing::TempDir dir;
  const AccountFile a{std::string(5000, 'a') + "@example.com", Language::French};
  const AccountFile b{std::string(3000, 'b') + "@example.com", std::nullopt};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) (void)write_account_file(dir.path(), t % 2 ? a : b);
    });
  }
  for (auto& t : threads) t.join();
  const std::string text = testing::read_file(dir / "account.json");
  EXPECT_TRUE(text == account_file_text(a) || text == account_file_text(b)) << text.size();
  // No file under the temporary name may remain once every write has finished.
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json.tmp"));
}

TEST(AccountFile, LanguageIsWrittenOnlyWhenItChanges) {
  testing::TempDir dir;
  auto store = std::make_shared<testing::MemoryCredentialStore>();
  // With no account.json in the folder, the loaded client has no saved language.
  auto client = load_account("https://central.invalid", false, "d", store, dir.path());
  EXPECT_EQ(client->saved_language(), std::nullopt);

  client->set_account_language(Language::German);
  EXPECT_EQ(testing::read_file(dir / "account.json"), R"({"email":null,"locale":"de"})");

  // The file is removed so that any second write would recreate it and be seen.
  std::filesystem::remove(dir / "account.json");
  client->set_account_language(Language::German);  // unchanged: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));

  // A second client loaded from the same folder reads Spanish, showing that the change reached the
  // file.
  client->set_account_language(Language::Spanish);
  EXPECT_EQ(
      load_account("https://central.invalid", false, "d", store, dir.path())->saved_language(),
      Language::Spanish);
}

// Only an absent value, an empty string and exactly "production" give the plain name; any other
// value follows a hyphen with its case kept, so "Production" differs.
TEST(CredentialServiceName, FollowsTheEnvironment) {
  EXPECT_EQ(credential_service_name(std::nullopt), "org.reelhaul.desktop");
  EXPECT_EQ(credential_service_name(std::string()), "org.reelhaul.desktop");
  EXPECT_EQ(credential_service_name(std::string("production")), "org.reelhaul.desktop");
  EXPECT_EQ(credential_service_name(std::string("Production")), "org.reelhaul.desktop-Production");
  EXPECT_EQ(credential_service_name(std::string("staging")), "org.reelhaul.desktop-staging");
}

}  // namespace
}  // namespace reelhaul
