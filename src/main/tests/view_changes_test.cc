#include "shell/view_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "large_documents.h"
#include "shell/ascii_json.h"
#include "lib/json.h"
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

std::shared_ptr<const std::string> text(std::string json) {
  return std::make_shared<const std::string>(std::move(json));
}

// What the page does with changes (page_interface.js), on parsed JSON: the result must be the
// new View, members in the same order. `held`: the elements handed over before the changes,
// each taken once, in order, by their {"held": n} operations; `base` null: changes against
// nothing.
Json rebuild(const Json& base, const Json& changes, const std::vector<std::string_view>& held = {}) {
  Json view = changes.at("view");
  std::size_t next_held = 0;
  for (const auto& [key, ops] : changes.at("lists").items()) {
    // A list inside a member is named by its path ("card.members"); one the base did not have
    // is built from new elements alone.
    std::string pointer_text = "/" + key;
    std::replace(pointer_text.begin(), pointer_text.end(), '.', '/');
    const Json::json_pointer pointer(pointer_text);
    const Json from = base.is_null() || !base.contains(pointer) ? Json::array() : base.at(pointer);
    EXPECT_TRUE(view.at(pointer).is_null()) << key;
    Json list = Json::array();
    for (const Json& op : ops) {
      if (op.is_array()) {
        const auto at = op.at(0).get<std::size_t>(), count = op.at(1).get<std::size_t>();
        EXPECT_LE(at + count, from.size()) << key;
        for (std::size_t i = at; i < at + count && i < from.size(); ++i) list.push_back(from[i]);
      } else if (op.contains("held")) {
        const auto count = op.at("held").get<std::size_t>();
        EXPECT_GT(count, 0u) << key;
        EXPECT_LE(next_held + count, held.size()) << key;
        for (std::size_t i = 0; i < count && next_held < held.size(); ++i) {
          list.push_back(Json::parse(held[next_held++]));
        }
      } else {
        for (const Json& element : op.at("add")) list.push_back(element);
      }
    }
    view[pointer] = std::move(list);
  }
  EXPECT_EQ(next_held, held.size()) << "held elements left over";
  return view;
}

std::string row(int id, const std::string& film = "Film") {
  return R"({"id":")" + std::to_string(id) + R"(","title":")" + film + R"(","tags":[{"text":"a]","tone":"kind"}]})";
}

std::string rows(const std::vector<int>& ids) {
  std::string out = "[";
  for (int id : ids) {
    if (out.size() > 1) out += ',';
    out += row(id);
  }
  return out + "]";
}

std::string view(const std::string& transfers, const std::string& screen = "list") {
  return R"({"locale":"fr","screen":")" + screen + R"(","card":{"kind":"empty","t":"x\"]}"},"transfers":)" +
         transfers + R"(,"summary":["a","b"],"filter":null})";
}

std::string changes_between(const std::string& base, const std::string& next) {
  auto a = split_object(text(base));
  auto b = split_object(text(next));
  EXPECT_TRUE(a && b);
  if (!a || !b) return {};
  return encode_changes(*a, *b);
}

TEST(ViewChanges, BaseWithChangesIsTheNewViewForEveryKindOfListChange) {
  const std::string five = rows({1, 2, 3, 4, 5});
  struct Case {
    const char* name;
    std::string base;
    std::string next;
    std::string transfers_ops;  // the operations expected for "transfers"; empty: any
  } cases[] = {
      {.name = "nothing changed", .base = view(five), .next = view(five), .transfers_ops = "[[0,5]]"},
      {.name = "another member changed",
       .base = view(five),
       .next = view(five, "delivery"),
       .transfers_ops = "[[0,5]]"},
      {.name = "one row changed",
       .base = view(five),
       .next = view("[" + row(1) + "," + row(2) + "," + row(3, "New") + "," + row(4) + "," + row(5) + "]"),
       .transfers_ops = "[[0,2],{\"add\":[" + row(3, "New") + "]},[3,2]]"},
      {.name = "row inserted first", .base = view(five), .next = view(rows({9, 1, 2, 3, 4, 5})), .transfers_ops = {}},
      {.name = "row inserted inside", .base = view(five), .next = view(rows({1, 2, 9, 3, 4, 5})), .transfers_ops = {}},
      {.name = "row appended", .base = view(five), .next = view(rows({1, 2, 3, 4, 5, 9})), .transfers_ops = "[[0,5],{\"add\":[" + row(9) + "]}]"},
      {.name = "first row removed", .base = view(five), .next = view(rows({2, 3, 4, 5})), .transfers_ops = "[[1,4]]"},
      {.name = "rows removed inside", .base = view(five), .next = view(rows({1, 4, 5})), .transfers_ops = "[[0,1],[3,2]]"},
      {.name = "last row removed", .base = view(five), .next = view(rows({1, 2, 3, 4})), .transfers_ops = "[[0,4]]"},
      {.name = "reversed", .base = view(five), .next = view(rows({5, 4, 3, 2, 1})), .transfers_ops = "[[4,1],[3,1],[2,1],[1,1],[0,1]]"},
      // Rows that differ where their neighbours line up are sent whole, without a look-up.
      {.name = "two swapped",
       .base = view(five),
       .next = view(rows({1, 4, 3, 2, 5})),
       .transfers_ops = "[[0,1],{\"add\":[" + row(4) + "]},[2,1],{\"add\":[" + row(2) + "]},[4,1]]"},
      {.name = "a row changed in place into a copy of another",
       .base = view(five),
       .next = view(rows({1, 2, 5, 4, 5})),
       .transfers_ops = "[[0,2],{\"add\":[" + row(5) + "]},[3,2]]"},
      {.name = "first and last rows changed in place",
       .base = view(five),
       .next = view(rows({5, 2, 3, 4, 1})),
       .transfers_ops = "[{\"add\":[" + row(5) + "]},[1,3],{\"add\":[" + row(1) + "]}]"},
      {.name = "two neighbours changed: the second is looked up",
       .base = view(five),
       .next = view(rows({1, 4, 1, 4, 5})),
       .transfers_ops = "[[0,1],[3,1],[0,1],[3,2]]"},
      {.name = "every row new", .base = view(five), .next = view(rows({6, 7})), .transfers_ops = {}},
      {.name = "list emptied", .base = view(five), .next = view("[]"), .transfers_ops = "[]"},
      {.name = "list filled", .base = view("[]"), .next = view(five), .transfers_ops = {}},
      {.name = "same row twice", .base = view(rows({1, 1, 2, 3})), .next = view(rows({3, 2, 1, 1, 1})), .transfers_ops = "[[3,1],[2,1],[0,2],[0,1]]"},
      {.name = "spaces between tokens",
       .base = " { \"transfers\" : [ {\"id\": 1} , {\"id\": 2} ] , \"n\" : 1 } ",
       .next = "{\"transfers\":[ {\"id\": 2}, {\"id\": 3} ],\"n\":2}",
       .transfers_ops = "[[1,1],{\"add\":[{\"id\": 3}]}]"},
      {.name = "strings with escaped quotes and backslashes",
       .base = R"({"transfers":["a\\","\"]","q\\\"}",{"k":"\\"}],"n":"\\"})",
       .next = R"({"transfers":[{"k":"\\"},"q\\\"}","b\\","a\\"],"n":"]"})",
       .transfers_ops = R"([[3,1],[2,1],{"add":["b\\"]},[0,1]])"},
      {.name = "a list where there was none",
       .base = R"({"transfers":null,"other":[1]})",
       .next = R"({"transfers":[1,2],"other":[1,2]})",
       .transfers_ops = {}},
      {.name = "no list where there was one",
       .base = R"({"transfers":[1,2],"other":[1]})",
       .next = R"({"transfers":null,"other":[1]})",
       .transfers_ops = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string changes = changes_between(c.base, c.next);
    const Json parsed = Json::parse(changes);
    const Json rebuilt = rebuild(Json::parse(c.base), parsed);
    EXPECT_EQ(rebuilt.dump(), Json::parse(c.next).dump());
    if (!c.transfers_ops.empty()) {
      EXPECT_EQ(parsed.at("lists").at("transfers").dump(), Json::parse(c.transfers_ops).dump());
    }
  }
}

TEST(ViewChanges, OneChangedRowOfALongListCarriesThatRowAndNotTheList) {
  std::vector<int> ids;
  for (int i = 0; i < 20'000; ++i) ids.push_back(i);
  const std::string base = view(rows(ids));
  std::string changed = rows(ids);
  const std::string old_row = row(10'000), new_row = row(10'000, "Les \\u00c9toiles");
  changed.replace(changed.find(old_row), old_row.size(), new_row);
  const std::string next = view(changed);
  const std::string changes = changes_between(base, next);
  EXPECT_LT(changes.size(), 2 * new_row.size() + 200) << changes.substr(0, 400);
  EXPECT_EQ(rebuild(Json::parse(base), Json::parse(changes)).dump(), Json::parse(next).dump());
}

// Rows carry ids, titles and names from outside, so their texts can be made to share one
// standard-library hash. Such rows, every one moved (the list reversed, so that each is looked
// up by its text), cost what as many random rows of the same length cost.
TEST(ViewChanges, RowsCollidingUnderTheStandardHashCostWhatRandomRowsCost) {
  constexpr std::size_t kCount = 100'000;
  const auto colliding = testing::std_hash_colliding_json_strings(kCount);
  const std::size_t hash = std::hash<std::string_view>{}(colliding.front());
  for (const auto& row : colliding) ASSERT_EQ(std::hash<std::string_view>{}(row), hash);
  std::vector<std::string> ordinary;
  for (const std::string& letters : testing::random_keys(kCount)) {
    ordinary.push_back('"' + letters.substr(0, colliding.front().size() - 2) + '"');
  }
  ASSERT_EQ(ordinary.front().size(), colliding.front().size());
  auto list_of = [](auto begin, auto end) {
    std::string out = "[";
    for (auto it = begin; it != end; ++it) {
      if (out.size() > 1) out += ',';
      out += *it;
    }
    return out + "]";
  };
  std::string reversed_ops = "[";
  for (std::size_t i = kCount; i-- > 0;) {
    reversed_ops += '[' + std::to_string(i) + ",1]";
    if (i != 0) reversed_ops += ',';
  }
  reversed_ops += ']';
  auto best_time = [&](const std::vector<std::string>& rows) {
    const auto base = split_object(text(view(list_of(rows.begin(), rows.end()))));
    const auto next = split_object(text(view(list_of(rows.rbegin(), rows.rend()))));
    EXPECT_TRUE(base && next);
    std::chrono::nanoseconds best = std::chrono::hours(1);
    if (!base || !next) return best;
    for (int round = 0; round < 3; ++round) {
      std::string changes;
      best = std::min(best, testing::cpu_time_of([&] { changes = encode_changes(*base, *next); }));
      // Every row is taken from where it stood, none added.
      EXPECT_NE(changes.find("\"lists\":{\"transfers\":" + reversed_ops + ",\"summary\":"),
                std::string::npos)
          << changes.substr(0, 400);
    }
    return best;
  };
  const auto ordinary_time = best_time(ordinary);
  const auto hostile_time = best_time(colliding);
  EXPECT_LT(hostile_time, ordinary_time * 3)
      << "colliding " << hostile_time.count() / 1'000'000 << " ms, random "
      << ordinary_time.count() / 1'000'000 << " ms";
}

TEST(ViewChanges, TextsThatAreNotOneObjectAreNotSplit) {
  for (const char* json : {"", "[1,2]", "\"text\"", "{", "{\"a\":1", "{\"a\":[1,2}", "{\"a\":1}x",
                           "{\"a\":1,\"a\":2}", "{\"a\" 1}", "{\"a\":}", "{\"a\":\"open}",
                           "{\"a\":[1,{\"b\":]}]}", "{\"a\":{\"b\":[1}}}", "{1:2}",
                           "{\"a\":\"x\\\"}", "{\"a\":\"x\\"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(split_object(text(json)).has_value());
  }
  // Nesting deeper than any View's: not read (the View travels whole).
  EXPECT_FALSE(split_object(text("{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}")));
  EXPECT_TRUE(split_object(text("{\"a\":" + std::string(20, '[') + std::string(20, ']') + "}")));
  auto empty = split_object(text(" {} "));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->members.empty());
}

TEST(ViewChanges, EncoderGivesChangesOnlyAgainstAViewItCouldSplit) {
  ChangeEncoder encoder;
  struct Step {
    std::string json;
    bool changes;
  } steps[] = {
      {.json = view(rows({1, 2})), .changes = false},  // nothing before it
      {.json = view(rows({1, 2, 3})), .changes = true},
      {.json = "{\"broken\":", .changes = false},
      {.json = view(rows({1})), .changes = false},  // the one before could not be split
      {.json = view(rows({1, 4})), .changes = true},
  };
  std::string previous;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.json);
    auto changes = encoder.next(text(step.json));
    ASSERT_EQ(changes.has_value(), step.changes);
    if (changes) {
      EXPECT_EQ(rebuild(Json::parse(previous), Json::parse(*changes)).dump(), Json::parse(step.json).dump());
    }
    previous = step.json;
  }
}

Revision revision(std::uint64_t number, std::optional<std::uint64_t> base) {
  return Revision{.number = number, .whole = text("{\"n\":" + std::to_string(number) + "}"),
                  .base = base, .changes = "{}"};
}

// A View as the program's writer gives it: its two long lists with each element's place and
// token. The frame and the rows may hold characters beyond ASCII, which travel escaped.
struct Listed {
  std::string json;
  std::vector<WrittenList> lists;
};
using Rows = std::vector<std::pair<std::uint64_t, std::string>>;

// With `members`, the card is the account card with that long list inside it.
Listed listed(const Rows& transfers, const Rows& authorizations = {},
              const std::string& screen = "list", const std::optional<Rows>& members = {}) {
  Listed v;
  v.json = R"({"locale":"fr","screen":")" + screen + "\",\"card\":";
  auto add = [&v](const char* key, const Rows& rows) {
    const std::string_view name = std::string_view(key).substr(std::string_view(key).rfind('.') + 1);
    v.json += "\"" + std::string(name) + "\":";
    WrittenList list{.key = key, .begin = v.json.size()};
    v.json += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) v.json += ',';
      list.elements.emplace_back(v.json.size(), rows[i].second.size());
      list.tokens.push_back(rows[i].first);
      v.json += rows[i].second;
    }
    v.json += ']';
    list.end = v.json.size();
    v.lists.push_back(std::move(list));
  };
  if (members) {
    v.json += R"({"kind":"account",)";
    add("card.members", *members);
    v.json += R"(,"busy":false},)";
  } else {
    v.json += "{\"t\":\"x\\\"]}\xC3\xA9\"},";
  }
  add("transfers", transfers);
  v.json += R"(,"summary":["a","b"],)";
  add("authorizations", authorizations);
  v.json += R"(,"filter":null})";
  return v;
}

Rows numbered(const std::vector<int>& ids) {
  Rows out;
  for (int id : ids) out.emplace_back(static_cast<std::uint64_t>(id), row(id));
  return out;
}

// The encoder of the program's own Views gives the same View to the page as the text's way:
// the whole text is the ASCII text, the page builds the new View from the changes, and an
// unchanged View is known as such, whatever the tokens say of rows whose text stayed.
TEST(ListedViewChanges, BaseWithChangesIsTheNewViewAndRowsTravelOnlyWhenTheirTextChanged) {
  const Rows five = numbered({1, 2, 3, 4, 5});
  Rows third_new = five;
  third_new[2] = {33, row(3, "Les \xC3\x89toiles")};
  Rows third_rebuilt = five;
  third_rebuilt[2] = {33, row(3)};
  Rows reversed(five.rbegin(), five.rend());
  struct Case {
    const char* name;
    Listed base;
    Listed next;
    std::string transfers_ops;  // expected; empty: any
    std::string members_ops = {};  // of the account card's list, expected; empty: any
  } cases[] = {
      {"nothing changed", listed(five), listed(five), "[[0,5]]"},
      {"another member changed", listed(five), listed(five, {}, "delivery"), "[[0,5]]"},
      {"one row changed", listed(five), listed(third_new),
       "[[0,2],{\"add\":[" + ascii_json(row(3, "Les \xC3\x89toiles")) + "]},[3,2]]"},
      {"one row built again with the same text", listed(five), listed(third_rebuilt), "[[0,5]]"},
      {"row inserted first", listed(five), listed(numbered({9, 1, 2, 3, 4, 5})), "[{\"add\":[" + row(9) + "]},[0,5]]"},
      {"rows removed inside", listed(five), listed(numbered({1, 4, 5})), "[[0,1],[3,2]]"},
      {"reversed", listed(five), listed(reversed), "[[4,1],[3,1],[2,1],[1,1],[0,1]]"},
      {"list emptied", listed(five), listed({}), "[]"},
      {"list filled", listed({}), listed(five), {}},
      {"a row moved between the lists", listed(five, numbered({7})), listed(numbered({1, 2, 3, 4}), numbered({7, 5})), "[[0,4]]"},
      // Tokens are looked up only when they could be in the base: not above all of its own.
      {"a new row under the highest token", listed(numbered({1, 2, 3, 9})), listed(numbered({1, 2, 5, 9})), "[[0,2],{\"add\":[" + row(5) + "]},[3,1]]"},
      {"rows moved beside a new one above all", listed(numbered({1, 2, 3, 9})), listed(numbered({9, 1, 10, 3})), "[[3,1],[0,1],{\"add\":[" + row(10) + "]},[2,1]]"},
      // A list inside the card: the account's roster appears, changes in one entry, goes.
      {"the account card opens with its list", listed(five), listed(five, {}, "account", numbered({7, 8})), "[[0,5]]",
       "[{\"add\":[" + row(7) + "," + row(8) + "]}]"},
      {"one entry of the card's list changed", listed(five, {}, "account", numbered({7, 8, 9})),
       listed(five, {}, "account", Rows{{7, row(7)}, {80, row(8, "Renamed")}, {9, row(9)}}), "[[0,5]]",
       "[[0,1],{\"add\":[" + row(8, "Renamed") + "]},[2,1]]"},
      {"the card's list unchanged", listed(five, {}, "account", numbered({7, 8})), listed(five, {}, "account", numbered({7, 8})),
       "[[0,5]]", "[[0,2]]"},
      {"the account card closes", listed(five, {}, "account", numbered({7, 8})), listed(five), "[[0,5]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedViewEncoder encoder;
    const auto first = encoder.next(c.base.json, c.base.lists);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first->whole, ascii_json(c.base.json));
    EXPECT_FALSE(first->changes) << "no base yet";
    const auto second = encoder.next(c.next.json, c.next.lists);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->changes);
    EXPECT_EQ(*second->whole, ascii_json(c.next.json));
    EXPECT_EQ(second->same, ascii_json(c.base.json) == ascii_json(c.next.json));
    const Json parsed = Json::parse(*second->changes);
    EXPECT_EQ(rebuild(Json::parse(ascii_json(c.base.json)), parsed).dump(),
              Json::parse(c.next.json).dump());
    if (!c.transfers_ops.empty()) {
      EXPECT_EQ(parsed.at("lists").at("transfers").dump(), Json::parse(c.transfers_ops).dump());
    }
    if (!c.members_ops.empty()) {
      EXPECT_EQ(parsed.at("lists").at("card.members").dump(), Json::parse(c.members_ops).dump());
    }
    // The changes are themselves ASCII, as everything that travels to the page.
    EXPECT_TRUE(is_ascii_text(*second->changes));
  }
}

// A list whose elements are those of the View before, in the same order, is taken from that
// View as one range: the elements it gives the next View must stand where that View's text has
// them, also when the list stands elsewhere in the text (the frame around it changed length)
// and its rows hold characters beyond ASCII.
TEST(ListedViewChanges, AListKeptWholeServesAsTheBaseOfTheViewAfterIt) {
  Rows accented = numbered({1, 2, 3, 4, 5});
  for (auto& [token, text] : accented) text = row(static_cast<int>(token), "\xC3\x89t\xC3\xA9");
  Rows third_changed = accented;
  third_changed[2] = {33, row(3, "Renamed")};
  const std::vector<Listed> views = {
      listed(accented, numbered({7, 8})),
      listed(accented, numbered({7, 8}), "a much longer screen name"),  // both kept whole
      listed(third_changed, numbered({8}), "delivery"),
      listed(third_changed, numbered({8}), "delivery"),
  };
  ListedViewEncoder encoder;
  std::string previous;
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i);
    const auto out = encoder.next(views[i].json, views[i].lists);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out->whole, ascii_json(views[i].json));
    if (i > 0) {
      ASSERT_TRUE(out->changes);
      EXPECT_EQ(rebuild(Json::parse(previous), Json::parse(*out->changes)).dump(),
                Json::parse(views[i].json).dump());
    }
    previous = *out->whole;
  }
}

TEST(ListedViewChanges, ListsThatDoNotFitTheTextTakeTheTextsWayAndLeaveNoBase) {
  const Listed good = listed(numbered({1, 2, 3}), numbered({4}));
  std::vector<std::function<void(Listed&)>> spoilers = {
      [](Listed& v) { v.lists[0].elements[1].first += 1; },
      [](Listed& v) { v.lists[0].elements[2].second -= 1; },
      [](Listed& v) { v.lists[0].end += 1; },
      [](Listed& v) { v.lists[0].begin -= 1; },
      [](Listed& v) { v.lists[1].tokens.pop_back(); },
      [](Listed& v) { std::swap(v.lists[0], v.lists[1]); },
      [](Listed& v) { v.lists[1].end = v.json.size() + 1; },
      [](Listed& v) { v.lists[0].elements.pop_back(); v.lists[0].tokens.pop_back(); },
  };
  for (std::size_t i = 0; i < spoilers.size(); ++i) {
    SCOPED_TRACE(i);
    ListedViewEncoder encoder;
    ASSERT_TRUE(encoder.next(good.json, good.lists));
    Listed bad = good;
    spoilers[i](bad);
    EXPECT_FALSE(encoder.next(bad.json, bad.lists));
    const auto after = encoder.next(good.json, good.lists);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->changes);
  }
}

TEST(ListedViewChanges, OneChangedRowOfALongListCarriesThatRowAndNotTheList) {
  std::vector<int> ids;
  for (int i = 0; i < 20'000; ++i) ids.push_back(i);
  Rows rows_before = numbered(ids);
  Rows rows_after = rows_before;
  rows_after[10'000] = {100'000, row(10'000, "Les \xC3\x89toiles")};
  const Listed base = listed(rows_before), next = listed(rows_after);
  ListedViewEncoder encoder;
  ASSERT_TRUE(encoder.next(base.json, base.lists));
  const auto out = encoder.next(next.json, next.lists);
  ASSERT_TRUE(out && out->changes);
  EXPECT_LT(out->changes->size(), 2 * rows_after[10'000].second.size() + 400);
  EXPECT_EQ(rebuild(Json::parse(ascii_json(base.json)), Json::parse(*out->changes)).dump(),
            Json::parse(next.json).dump());
}

// A View whose new rows come to a megabyte or more travels with them held, both as changes
// and whole (as changes against nothing); fewer new rows travel in the changes themselves.
TEST(ListedViewChanges, ManyNewRowsAreHeldApartAndTheViewIsBuiltBackFromThem) {
  // Rows of about 300 bytes, as an account's are: fewer of them to build and compare.
  const std::string film(220, 'F');
  Rows long_rows;
  for (int i = 0; i < 4'500; ++i) long_rows.emplace_back(100'000 + i, row(i, film));
  std::size_t long_bytes = 0;
  for (const auto& r : long_rows) long_bytes += r.second.size();
  ASSERT_GT(long_bytes, kHeldPieceBytes);
  Rows one_changed = long_rows;
  one_changed[2'000] = {500'000, row(2'000, "Les \xC3\x89toiles")};
  Rows shuffled(long_rows.rbegin(), long_rows.rend());  // every row moved: taken, none new
  Rows half_new = long_rows;
  for (std::size_t i = 0; i < half_new.size(); i += 2) {
    half_new[i] = {1'000'000 + i, row(static_cast<int>(1'000'000 + i), film + "2")};
  }
  struct Case {
    const char* name;
    Listed base;
    Listed next;
    bool held_changes;
    bool held_whole;
  } cases[] = {
      {"a long list arrives", listed(numbered({1, 2})), listed(long_rows, numbered({7})), true, true},
      {"a long list arrives in the second list", listed({}, {}), listed(numbered({1}), long_rows), true, true},
      {"one row of a long list changes", listed(long_rows), listed(one_changed), false, true},
      {"a long list reversed", listed(long_rows), listed(shuffled), false, true},
      {"half of a long list replaced", listed(long_rows), listed(half_new), false, true},
      {"a long list shrinks", listed(long_rows), listed(numbered({1, 2})), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedViewEncoder encoder;
    ASSERT_TRUE(encoder.next(c.base.json, c.base.lists));
    const auto out = encoder.next(c.next.json, c.next.lists);
    ASSERT_TRUE(out && out->changes);
    const Json expected = Json::parse(c.next.json);
    const Json base = Json::parse(ascii_json(c.base.json));
    ASSERT_EQ(out->held_changes != nullptr, c.held_changes);
    ASSERT_EQ(out->held_whole != nullptr, c.held_whole);
    if (out->held_changes) {
      const HeldPayload& held = *out->held_changes;
      EXPECT_EQ(held.head, *out->changes);
      EXPECT_LT(held.head.size(), 4096u) << "the new rows are not in the head";
      // (compared whole, not printed: a megabyte of rows)
      EXPECT_TRUE(rebuild(base, Json::parse(held.head), held.held) == expected);
      for (std::string_view element : held.held) EXPECT_TRUE(is_ascii_text(element));
    } else {
      EXPECT_TRUE(rebuild(base, Json::parse(*out->changes)) == expected);
    }
    if (out->held_whole) {
      const HeldPayload& held = *out->held_whole;
      EXPECT_TRUE(rebuild(Json(), Json::parse(held.head), held.held) == expected);
      EXPECT_TRUE(is_ascii_text(held.head));
    }
  }
  // Half the rows new, about 0.6 MB of them: under a piece, so they travel in the changes.
  ListedViewEncoder encoder;
  const Listed base = listed(long_rows), next = listed(half_new);
  ASSERT_TRUE(encoder.next(base.json, base.lists));
  const auto out = encoder.next(next.json, next.lists);
  ASSERT_TRUE(out && out->changes);
  EXPECT_GT(out->changes->size(), long_bytes / 3);
}

TEST(PageRevisions, ChangesTravelOnlyWhenThePageHoldsTheirBase) {
  PageRevisions page;
  EXPECT_FALSE(page.hand_over("view", revision(1, std::nullopt))) << "nothing to apply to";
  EXPECT_TRUE(page.hand_over("view", revision(2, 1)));
  EXPECT_TRUE(page.hand_over("view", revision(3, 2)));
  // 4 was replaced before the main loop handed it over: 5's changes apply to a View the page never got.
  EXPECT_FALSE(page.hand_over("view", revision(5, 4)));
  EXPECT_TRUE(page.hand_over("view", revision(6, 5)));
  EXPECT_FALSE(page.hand_over("other", revision(7, 6))) << "each event is its own run";

  page.page_gone();
  EXPECT_FALSE(page.hand_over("view", revision(7, 6))) << "a new document holds nothing";
  EXPECT_TRUE(page.hand_over("view", revision(8, 7)));

  page.page_gone();
  page.handed_whole("view", 9);  // waited for the page, then handed over whole
  EXPECT_TRUE(page.hand_over("view", revision(10, 9)));
}

TEST(PageRevisions, ARefusalIsAnsweredOnceWithTheNewestWhole) {
  PageRevisions page;
  EXPECT_FALSE(page.refused("view", 1)) << "nothing handed over";
  (void)page.hand_over("view", revision(1, std::nullopt));
  (void)page.hand_over("view", revision(2, 1));
  (void)page.hand_over("view", revision(3, 2));
  // The page refused 2; 3 (handed over already) will be refused too.
  auto whole = page.refused("view", 2);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->number, 3u);
  EXPECT_EQ(*whole->whole, "{\"n\":3}");
  EXPECT_FALSE(whole->base);
  EXPECT_FALSE(page.refused("view", 3)) << "the whole 3 handed over since replaces it";
  EXPECT_TRUE(page.hand_over("view", revision(4, 3))) << "the page holds 3 now";
  EXPECT_TRUE(page.refused("view", 4));
}

// A whole payload whose held elements the page could not put together (a piece lost, doubled or
// out of place) goes again whole, unless a newer whole one already follows it.
TEST(PageRevisions, ARefusedWholePayloadGoesAgainWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> handed;  // number, base
    std::uint64_t refused;
    std::optional<std::uint64_t> again;  // the number handed over whole again
  };
  const Case cases[] = {
      {.name = "the only one", .handed = {{1, std::nullopt}}, .refused = 1, .again = 1},
      {.name = "changes followed it",
       .handed = {{1, std::nullopt}, {2, 1}, {3, 2}},
       .refused = 1,
       .again = 3},
      {.name = "a newer whole one followed it",
       .handed = {{1, std::nullopt}, {2, std::nullopt}},
       .refused = 1,
       .again = std::nullopt},
      {.name = "nothing handed over", .handed = {}, .refused = 1, .again = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageRevisions page;
    for (const auto& [number, base] : c.handed) (void)page.hand_over("view", revision(number, base));
    const auto whole = page.refused_whole("view", c.refused);
    ASSERT_EQ(whole.has_value(), c.again.has_value());
    if (!whole) continue;
    EXPECT_EQ(whole->number, *c.again);
    EXPECT_FALSE(whole->base);
    EXPECT_FALSE(page.refused("view", c.refused)) << "changes refused before it are answered by it";
    EXPECT_TRUE(page.hand_over("view", revision(*c.again + 1, *c.again))) << "the page holds it next";
  }
}

}  // namespace
}  // namespace reelhaul
