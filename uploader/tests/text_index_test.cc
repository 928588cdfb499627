// The hash for unordered containers keyed by texts from outside: texts made to share one
// standard-library hash are spread by it, and a container keyed by std::string finds its keys
// by string_view. The text index made with room for its entries, and looked up by a hash taken
// once, answers as the index grown entry by entry, on both sides of the size from which it
// keeps a table.
#include "lib/text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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


// A list of `n` texts in which every third repeats an earlier one.
std::vector<std::string> texts(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(i % 3 == 2 ? out[i / 2] : "text-" + std::to_string(i));
  }
  return out;
}

TEST(TextIndex, ReservedAndCodedLookupsAnswerAsTheGrownIndex) {
  const std::size_t sizes[] = {0, 1, 14, 15, 16, 17, 40, 300};
  for (const std::size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::vector<std::string> list = texts(n);
    // The distinct texts in order, as a caller of find_or_add keeps them: one per index.
    std::vector<std::string> grown_firsts;
    std::vector<std::string> reserved_firsts;
    auto at = [](const std::vector<std::string>& firsts) {
      return [&firsts](std::size_t k) -> std::string_view { return firsts[k]; };
    };
    TextIndex grown;
    TextIndex reserved = TextIndex::with_room_for(n);
    for (const std::string& text : list) {
      const std::optional<std::size_t> a =
          grown.find_or_add(text, grown_firsts.size(), at(grown_firsts));
      const std::optional<std::size_t> b = reserved.find_or_add(
          text, TextIndex::code_of(text), reserved_firsts.size(), at(reserved_firsts));
      ASSERT_EQ(a, b) << text;
      if (!a) grown_firsts.push_back(text);
      if (!b) reserved_firsts.push_back(text);
    }
    ASSERT_EQ(grown_firsts, reserved_firsts);
    std::vector<std::string> probes = list;
    probes.push_back("absent");
    probes.push_back("");
    for (const std::string& text : probes) {
      const std::optional<std::size_t> expected =
          grown.find(text, grown_firsts.size(), at(grown_firsts));
      EXPECT_EQ(reserved.find(text, reserved_firsts.size(), at(reserved_firsts)), expected);
      EXPECT_EQ(reserved.find(text, TextIndex::code_of(text), reserved_firsts.size(),
                              at(reserved_firsts)),
                expected);
      EXPECT_EQ(grown.find(text, TextIndex::code_of(text), grown_firsts.size(), at(grown_firsts)),
                expected);
    }
  }
}

// An index made with room and then given entries by `add` (a list whose every entry is kept)
// finds each, also while it holds fewer than a table's worth.
TEST(TextIndex, EntriesAddedToAReservedIndexAreFound) {
  for (const std::size_t n : {3, 20}) {
    SCOPED_TRACE(n);
    std::vector<std::string> list;
    TextIndex index = TextIndex::with_room_for(64);
    auto text_at = [&list](std::size_t k) -> std::string_view { return list[k]; };
    for (std::size_t i = 0; i < n; ++i) {
      list.push_back("entry-" + std::to_string(i));
      index.add(i, text_at);
    }
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(index.find(list[i], list.size(), text_at), std::optional<std::size_t>(i));
    }
    EXPECT_EQ(index.find("absent", list.size(), text_at), std::nullopt);
  }
}

}  // namespace
}  // namespace reelhaul
