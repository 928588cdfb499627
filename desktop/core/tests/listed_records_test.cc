// The lasting index of listed records answers exactly as a scan of the list does, whatever
// happened to the list between two syncs: appends, a whole new list of the same size (which
// may reuse the same storage), an id changed in place, repeated ids, an emptied list. The
// list's stamp changes with every access that could change it, and with nothing else.
#include "workspace/listed_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "large_documents.h"
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

struct Record {
  std::string id;
  int serial = 0;
};

TEST(ListedIndexTest, AnswersAsAScanAfterEveryKindOfChange) {
  struct Step {
    const char* change;
    std::function<void(StampedList<Record>&)> apply;
  };
  const std::vector<Step> steps = {
      {"first list", [](auto& l) { l = {{"a", 1}, {"b", 2}, {"c", 3}}; }},
      {"append", [](auto& l) { l.push_back({"d", 4}); }},
      {"same size, other ids", [](auto& l) { l = {{"e", 5}, {"b", 6}, {"a", 7}, {"f", 8}}; }},
      {"id changed in place", [](auto& l) { l[1].id = "g"; }},
      {"record replaced, same id", [](auto& l) { l[0] = {"e", 9}; }},
      {"repeated id: the first wins", [](auto& l) { l[3].id = "e"; }},
      {"first of the repeated ids renamed", [](auto& l) { l[0].id = "h"; }},
      {"emptied", [](auto& l) { l.clear(); }},
      {"listed again", [](auto& l) { l = {{"a", 10}}; }},
  };
  const std::vector<std::string> probes = {"a", "b", "c", "d", "e", "f", "g", "h", "", "x"};

  StampedList<Record> list;
  ListedIndex<Record> index;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply(list);
    index.sync(list);
    for (const std::string& id : probes) {
      SCOPED_TRACE(id);
      EXPECT_EQ(index.find(list, id), find_listed(list, id));
    }
  }
}

TEST(StampedListTest, EveryAccessForWritingTakesANewStampAndReadingKeepsIt) {
  struct Step {
    const char* access;
    std::function<void(StampedList<Record>&)> apply;
    bool changes_stamp;
  };
  const std::vector<Step> steps = {
      {"read through a const reference",
       [](auto& l) {
         const StampedList<Record>& read = l;
         std::size_t n = 0;
         for (const Record& r : read) n += r.id.size();
         n += read[0].id.size() + read.front().id.size() + read.back().id.size() + read.size();
         EXPECT_GT(n, 0u);
         EXPECT_NE(find_listed(read, "b"), nullptr);
       },
       false},
      {"an element taken for writing, left as it was", [](auto& l) { (void)l[1]; }, true},
      {"an element changed", [](auto& l) { l[1].serial = 7; }, true},
      {"iterated for writing", [](auto& l) { for (Record& r : l) (void)r; }, true},
      {"found for writing", [](auto& l) { find_listed(l, "a")->serial = 8; }, true},
      {"replaced or appended", [](auto& l) { replace_or_append(l, Record{"z", 1}); }, true},
      {"appended", [](auto& l) { l.push_back({"y", 2}); }, true},
      {"one erased", [](auto& l) { l.erase(l.begin()); }, true},
      {"the vector taken for writing", [](auto& l) { l.edit().reserve(100); }, true},
      {"a whole new list", [](auto& l) { l = std::vector<Record>{{"a", 1}, {"b", 2}}; }, true},
  };
  StampedList<Record> list = {{"a", 1}, {"b", 2}, {"c", 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.access);
    const std::uint64_t before = list.stamp();
    step.apply(list);
    EXPECT_EQ(list.stamp() != before, step.changes_stamp);
  }

  // A copy's elements are elsewhere: it takes a stamp of its own, and leaves the original's.
  // A move keeps the elements where they are and their stamp; the list moved from holds
  // others and takes a new one.
  const std::uint64_t stamp = list.stamp();
  StampedList<Record> copy = list;
  EXPECT_NE(copy.stamp(), stamp);
  copy = list;
  EXPECT_NE(copy.stamp(), stamp);
  EXPECT_EQ(list.stamp(), stamp);
  const Record* first = &list.items().front();
  StampedList<Record> moved = std::move(list);
  EXPECT_EQ(moved.stamp(), stamp);
  EXPECT_EQ(&moved.items().front(), first);
  EXPECT_NE(list.stamp(), stamp);  // NOLINT: the moved-from list is valid, and read on purpose
  EXPECT_NE(StampedList<Record>().stamp(), StampedList<Record>().stamp());
}

TEST(ListedIndexTest, MovedIndexStillAnswers) {
  StampedList<Record> list = {{"a long identifier that is not stored inline", 1}, {"b", 2}};
  ListedIndex<Record> index;
  index.sync(list);
  ListedIndex<Record> moved = std::move(index);
  EXPECT_EQ(moved.find(list, "b"), &list[1]);
  EXPECT_EQ(moved.find(list, list[0].id), &list[0]);
  EXPECT_EQ(moved.find(list, "c"), nullptr);
}

// The poll looks up every session's delivery in this index. Delivery ids made to share one
// standard-library hash, which a service that knows the hash can send, cost what as many
// random ids of the same length cost (with that hash, every id walked one chain of them all).
TEST(ListedIndexTest, IdsCollidingUnderTheStandardHashCostWhatRandomIdsCost) {
  constexpr std::size_t kCount = 100'000;
  const auto colliding = testing::std_hash_colliding_keys(kCount);
  const std::size_t hash = std::hash<std::string_view>{}(colliding.front());
  for (const auto& id : colliding) ASSERT_EQ(std::hash<std::string_view>{}(id), hash);
  auto listed = [](const std::vector<std::string>& ids) {
    StampedList<Record> list;
    for (const std::string& id : ids) list.push_back({id, static_cast<int>(list.size())});
    return list;
  };
  // A fresh index synced with the list, then every listed id looked up (each finds its own
  // record: the ids are distinct), and an id that is not listed.
  auto best_time = [](const StampedList<Record>& list) {
    std::chrono::nanoseconds best = std::chrono::hours(1);
    for (int round = 0; round < 3; ++round) {
      ListedIndex<Record> index;
      std::size_t found = 0;
      best = std::min(best, testing::cpu_time_of([&] {
        index.sync(list);
        for (const Record& r : list) found += index.find(list, r.id) == &r;
      }));
      EXPECT_EQ(found, list.size());
      EXPECT_EQ(index.find(list, "not listed"), nullptr);
    }
    return best;
  };
  const auto ordinary_time = best_time(listed(testing::random_keys(kCount)));
  const auto hostile_time = best_time(listed(colliding));
  EXPECT_LT(hostile_time, ordinary_time * 3)
      << "colliding " << hostile_time.count() / 1'000'000 << " ms, random "
      << ordinary_time.count() / 1'000'000 << " ms";
}

}  // namespace
}  // namespace reelhaul
