// The lasting index of listed records answers exactly as a scan of the list does, whatever
// happened to the list between two syncs: appends, a whole new list of the same size (which
// may reuse the same storage), an id changed in place, repeated ids, an emptied list.
#include "workspace/listed_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace reelhaul {
namespace {

struct Record {
  std::string id;
  int serial = 0;
};

TEST(ListedIndexTest, AnswersAsAScanAfterEveryKindOfChange) {
  struct Step {
    const char* change;
    std::function<void(std::vector<Record>&)> apply;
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

  std::vector<Record> list;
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

TEST(ListedIndexTest, MovedIndexStillAnswers) {
  std::vector<Record> list = {{"a long identifier that is not stored inline", 1}, {"b", 2}};
  ListedIndex<Record> index;
  index.sync(list);
  ListedIndex<Record> moved = std::move(index);
  EXPECT_EQ(moved.find(list, "b"), &list[1]);
  EXPECT_EQ(moved.find(list, list[0].id), &list[0]);
  EXPECT_EQ(moved.find(list, "c"), nullptr);
}

}  // namespace
}  // namespace reelhaul
