#include "account/reply_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "large_documents.h"
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The best of a few rounds of parsing `text` (the value of the last round in `out`): a ratio of
// two such bests moves with the parser's growth, not with a busy neighbour on the machine.
std::chrono::nanoseconds best_parse_time(const std::string& text, std::optional<Json>& out) {
  return testing::best_cpu_time_of(testing::kTimingRounds, [&] {
    out.reset();
    out = parse_reply_body(text);
  });
}

TEST(ReplyBody, ReadsLenientlyAndRefusesWhatIsNotJson) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // written back in document order; none when refused
  };
  const Case cases[] = {
      {.text = R"({"a":1,"b":[true,null,"x"],"c":{"d":-2.5}})",
       .value = R"({"a":1,"b":[true,null,"x"],"c":{"d":-2.5}})"},
      // A repeated key keeps its first place and its last value, at every level.
      {.text = R"({"a":1,"b":2,"a":3})", .value = R"({"a":3,"b":2})"},
      {.text = R"({"o":{"x":{"y":1},"z":0,"x":[2]},"o2":[{"k":1,"k":{"m":2}}]})",
       .value = R"({"o":{"x":[2],"z":0},"o2":[{"k":{"m":2}}]})"},
      {.text = R"({"a":{"b":1},"a":{"c":2}})", .value = R"({"a":{"c":2}})"},
      {.text = " [1, 18446744073709551615, -9223372036854775808] ",
       .value = "[1,18446744073709551615,-9223372036854775808]"},
      {.text = "\"\\u00e9\"", .value = "\"\xC3\xA9\""},
      {.text = "7", .value = "7"},
      {.text = nested(kJsonMaxDepth), .value = nested(kJsonMaxDepth)},
      {.text = nested(kJsonMaxDepth + 1), .value = std::nullopt},
      {.text = "{\"a\":" + nested(kJsonMaxDepth) + "}", .value = std::nullopt},
      {.text = "", .value = std::nullopt},
      {.text = "{} x", .value = std::nullopt},
      // A NUL byte ends nothing: what follows it is still part of the text.
      {.text = std::string("{}\0x", 4), .value = std::nullopt},
      {.text = std::string("{\"a\":1}\0", 8), .value = std::nullopt},
      {.text = R"({"a":1,})", .value = std::nullopt},
      {.text = "\"\xff\"", .value = std::nullopt},
      {.text = "<html>", .value = std::nullopt},
      {.text = R"({"a":[1,{"b":)", .value = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const auto v = parse_reply_body(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(write_json(*v, KeyOrder::AsBuilt), *c.value);
    }
  }
}

// The account file (read with the same lenient reader) can hold an object of hundreds of
// thousands of keys; reading it stays linear and keeps document order.
TEST(ReplyBody, ManyDistinctKeysAreReadInLinearTime) {
  const std::string small = testing::distinct_key_object(1u << 20);
  std::size_t count = 0;
  std::string text = testing::distinct_key_object(8u << 20, &count);
  // One key repeated at the end: its value changes, its place does not.
  text.back() = ',';
  text += "\"" + testing::distinct_key(1) + "\":\"last\"}";

  std::optional<Json> v;
  const auto [small_time, time] = testing::linear_growth_times(
      [&] { EXPECT_TRUE(parse_reply_body(small)); },
      [&] {
        v.reset();
        v = parse_reply_body(text);
      });
  ASSERT_TRUE(v);
  EXPECT_LT(time, small_time * testing::kLinearRatio)
      << "8 MiB " << time.count() / 1'000'000 << " ms, 1 MiB " << small_time.count() / 1'000'000
      << " ms";
  EXPECT_LT(time, testing::kLargeInputLimit);
  ASSERT_EQ(v->size(), count);
  const Json::object_t::Container& members = v->get_ref<const Json::object_t&>();
  EXPECT_EQ(members[0].first, testing::distinct_key(0));
  EXPECT_EQ(members[1].first, testing::distinct_key(1));
  EXPECT_EQ(members[1].second, "last");
  EXPECT_EQ(members.back().first, testing::distinct_key(count - 1));
}

// The same index serves the lenient reader (the account file): keys made to share one
// standard-library hash cost what random keys cost.
TEST(ReplyBody, KeysCollidingUnderTheStandardHashCostWhatRandomKeysCost) {
  constexpr std::size_t kCount = 100'000;
  const auto colliding = testing::std_hash_colliding_keys(kCount);
  const std::string hostile = testing::object_of_keys(colliding);
  const std::string ordinary = testing::object_of_keys(testing::random_keys(kCount));
  std::optional<Json> v;
  const auto ordinary_time = best_parse_time(ordinary, v);
  ASSERT_TRUE(v);
  const auto hostile_time = best_parse_time(hostile, v);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), kCount);
  EXPECT_LT(hostile_time, ordinary_time * 3)
      << "colliding " << hostile_time.count() / 1'000'000 << " ms, random "
      << ordinary_time.count() / 1'000'000 << " ms";
}

}  // namespace
}  // namespace reelhaul
