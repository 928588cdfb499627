// The hash for unordered containers keyed by texts from outside: texts made to share one
// standard-library hash are spread by it, and a container keyed by std::string finds its keys
// by string_view.
#include "lib/text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "large_documents.h"

namespace reelhaul {
namespace {

TEST(TextHash, SpreadsTextsThatShareTheStandardHash) {
  constexpr std::size_t kCount = 1'000;
  for (const auto& texts : {testing::std_hash_colliding_keys(kCount),
                            testing::std_hash_colliding_json_strings(kCount)}) {
    SCOPED_TRACE(texts.front());
    std::set<std::size_t> standard, keyed;
    for (const std::string& text : texts) {
      standard.insert(std::hash<std::string_view>{}(text));
      keyed.insert(TextHash{}(text));
      // The same text hashes alike however it is held.
      ASSERT_EQ(TextHash{}(text), TextHash{}(std::string_view(text)));
    }
    EXPECT_EQ(standard.size(), 1u);
    EXPECT_EQ(keyed.size(), kCount);
    // A map with that hash puts them in buckets of a few each (a bucket of 13 or more would
    // come about once in ten million runs).
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> map;
    for (const std::string& text : texts) map.emplace(text, map.size());
    std::size_t longest = 0;
    for (std::size_t b = 0; b < map.bucket_count(); ++b) {
      longest = std::max(longest, map.bucket_size(b));
    }
    EXPECT_LE(longest, 12u);
    // Looked up by view, without a copy of the key.
    const auto it = map.find(std::string_view(texts[kCount / 2]));
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it->second, kCount / 2);
    EXPECT_EQ(map.find(std::string_view("not there")), map.end());
  }
}

}  // namespace
}  // namespace reelhaul
