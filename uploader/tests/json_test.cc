/*
 * Tests the JSON layer of the uploader. parse_json builds a Json value. JsonReader reads a
 * document step by step: typed integers, string prefixes, skipping and canonical text. write_json,
 * append_json_string and JsonWriter write values back. The reader tests pin exact messages with
 * line and column, the nesting limit, duplicate-key refusal and the cut quoting of long input, and
 * timing tests compare colliding keys with random ones and 1 MiB objects with 8 MiB ones. Randomly
 * mutated documents drive the built and the streamed paths, checking that both agree and that
 * whatever is accepted reads back unchanged.
 */
#include "lib/json.h"

#include "cloud/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "large_documents.h"
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

// Builds depth opening brackets followed by as many closing ones, so nested(3) is "[[[]]]": a
// well-formed document exactly depth levels deep with nothing else in it.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonRead, AcceptsOneDocumentWithSurroundingWhitespace) {
  // Leading and trailing space, tab, CR and LF around a single object must all be accepted, and
  // each scalar kind is read back with its own typed accessor.
  auto v = parse_json(" \t\r\n{\"a\":[1,-2,3.5,\"x\",true,false,null]} \n");
  ASSERT_TRUE(v) << v.error().full();
  EXPECT_EQ((*v)["a"][0].get<std::uint64_t>(), 1u);
  EXPECT_EQ((*v)["a"][1].get<std::int64_t>(), -2);
  EXPECT_DOUBLE_EQ((*v)["a"][2].get<double>(), 3.5);
  EXPECT_EQ((*v)["a"][3], "x");
  EXPECT_TRUE((*v)["a"][6].is_null());
}

TEST(JsonRead, RefusesWithPositionedMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Each message ends with a 1-based line and column; the third case shows that a line break
  // resets the column and advances the line.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\"a\":1,\"a\":2}", "duplicate key `a` at line 1 column 11"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"01", "invalid number at line 1 column 1"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
  };
  // ASSERT_FALSE stops at the first text that parses, since reading v.error() on a success would
  // be invalid.
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().full(), c.message) << c.text;
  }
}

TEST(JsonRead, NestingLimitCountsTheOutermostLevel) {
  // 127 levels is the deepest nesting parse_json accepts; one more is refused.
  EXPECT_TRUE(parse_json(nested(127)));
  auto deep = parse_json(nested(128));
  ASSERT_FALSE(deep);
  // The expected message places the refusal at column 127 of the 128-bracket text.
  EXPECT_EQ(deep.error().full(), "recursion limit exceeded at line 1 column 127");
  // A hostile depth is refused without exhausting the stack.
  EXPECT_FALSE(parse_json(nested(1'000'000)));
}

TEST(JsonRead, SkipHasNoDepthLimitButChecksWellFormedness) {
  std::string objects;
  // 200000 objects each open a key whose value is the next object, with the innermost value 1, far
  // deeper than parse_json would allow.
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  objects += "1";
  for (int i = 0; i < 200'000; ++i) objects += "}";
  // skip_value with no argument walks both deep texts, and finish then confirms nothing follows,
  // so depth alone never fails a skip.
  for (const std::string& text : {nested(200'000), objects}) {
    JsonReader r(text);
    EXPECT_TRUE(r.skip_value());
    EXPECT_TRUE(r.finish());
  }
  // The inner array's trailing comma is still found at column 5, so skipping validates syntax
  // rather than just matching brackets.
  JsonReader bad("[[1,]]");
  auto s = bad.skip_value();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().full(), "trailing comma at line 1 column 5");
}

TEST(JsonRead, SkipRefusesNestingOverTheLimitItIsGiven) {
  for (const std::size_t depth : {std::size_t{127}, std::size_t{128}}) {
    SCOPED_TRACE(depth);
    const std::string text = nested(depth);
    JsonReader r(text);
    // With a limit given, skip_value succeeds exactly when the depth is within kJsonMaxDepth,
    // matching the 127/128 split of parse_json.
    EXPECT_EQ(r.skip_value(kJsonMaxDepth).has_value(), depth <= kJsonMaxDepth);
  }
  // The containers the reader is already in count.
  const std::string text = "[" + nested(127) + "]";
  JsonReader inside(text);
  // begin_array enters one level and next_element moves to its first element, so the 127-deep
  // value then read makes 128 levels in total, one over the limit that 127 alone meets.
  ASSERT_TRUE(inside.begin_array("a list"));
  ASSERT_TRUE(*inside.next_element());
  auto s = inside.skip_value(kJsonMaxDepth);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().full(), "recursion limit exceeded at line 1 column 127");
}

// A message that quotes outside text quotes a short prefix of it, however long it is: the
// error of one long text must not be a second copy of it.
TEST(JsonRead, MessagesQuoteACutPrefixOfLongTexts) {
  // 64 bytes is the length quoted whole; the cases below vary around it.
  const std::string a64(64, 'a');
  const std::string ellipsis(kEllipsis);
  struct Case {
    std::string text;
    std::function<Status(JsonReader&)> read;
    std::string message_start;
  };
  // Turns read_u64's value-or-error into a Status so every case fits the same read signature.
  const auto u64 = [](JsonReader& r) -> Status {
    auto v = r.read_u64();
    if (!v) return std::unexpected(v.error());
    return {};
  };
  // Traced: 64 a's are quoted whole; 65 bytes become 64 plus the ellipsis; 63 a's plus a two-byte
  // character would be 65, so the cut falls after 63; the float case keeps "1." plus 62 fives,
  // also 64 bytes.
  const Case cases[] = {
      {.text = "\"" + a64 + "\"",
       .read = u64,
       .message_start = "invalid type: string \"" + a64 + "\", expected u64"},
      {.text = "\"" + a64 + "b\"",
       .read = u64,
       .message_start = "invalid type: string \"" + a64 + ellipsis + "\", expected u64"},
      // Cut before a character that would not fit whole (two bytes here).
      {.text = "\"" + std::string(63, 'a') + "\xC3\xA9\"",
       .read = u64,
       .message_start = "invalid type: string \"" + std::string(63, 'a') + ellipsis + "\""},
      {.text = "\"" + std::string(1 << 20, 'x') + "\"",
       .read = u64,
       .message_start = "invalid type: string \"" + std::string(64, 'x') + ellipsis + "\""},
      {.text = std::string(1 << 20, '7'),
       .read = u64,
       .message_start = "invalid value: integer `" + std::string(64, '7') + ellipsis + "`"},
      {.text = "1." + std::string(1 << 20, '5'),
       .read = u64,
       .message_start = "invalid type: floating point `1." + std::string(62, '5') + ellipsis},
      {.text = "{\"" + std::string(1 << 20, 'k') + "\":1,\"" + std::string(1 << 20, 'k') + "\":2}",
       .read = [](JsonReader& r) -> Status {
         auto v = r.read_value();
         if (!v) return std::unexpected(v.error());
         return {};
       },
       .message_start = "duplicate key `" + std::string(64, 'k') + ellipsis + "`"},
  };
  // Each case is a text long enough to fail, and the message must begin with the quoted prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_start);
    JsonReader r(c.text);
    auto s = c.read(r);
    ASSERT_FALSE(s);
    // Only the first 300 characters are printed on failure, so a bad message quoting a megabyte
    // does not flood the log.
    EXPECT_TRUE(s.error().full().starts_with(c.message_start)) << s.error().full().substr(0, 300);
    // Under 200 bytes even when the input is 2 MiB, which proves the quote is bounded and not a
    // copy.
    EXPECT_LT(s.error().full().size(), 200u);
  }
}

TEST(JsonRead, PrefixesOfStringsAndKeys) {
  const std::string ellipsis(kEllipsis);
  struct Case {
    std::string text;  // one string
    std::size_t max_bytes;
    std::string prefix;
    bool cut;
  };
  const Case cases[] = {
      {.text = R"("")", .max_bytes = 0, .prefix = "", .cut = false},
      {.text = R"("abc")", .max_bytes = 0, .prefix = "", .cut = true},
      {.text = R"("abc")", .max_bytes = 3, .prefix = "abc", .cut = false},
      {.text = R"("abcd")", .max_bytes = 3, .prefix = "abc", .cut = true},
      // Escapes count as what they stand for; a character is kept whole or not at all.
      {.text = R"("a\n\u00e9b")", .max_bytes = 4, .prefix = "a\n\xC3\xA9", .cut = true},
      {.text = R"("a\n\u00e9b")", .max_bytes = 3, .prefix = "a\n", .cut = true},
      {.text = R"("\ud83d\ude00x")", .max_bytes = 3, .prefix = "", .cut = true},
      {.text = "\"\xF0\x9F\x98\x80x\"", .max_bytes = 4, .prefix = "\xF0\x9F\x98\x80", .cut = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.max_bytes));
    JsonReader r(c.text);
    auto p = r.read_string_prefix(c.max_bytes);
    ASSERT_TRUE(p) << p.error().full();
    EXPECT_EQ(p->text, c.prefix);
    EXPECT_EQ(p->cut, c.cut);
    // After a prefix read the reader stands past the closing quote, so finish succeeds.
    EXPECT_TRUE(r.finish());
    JsonReader whole(c.text);
    // cut_text applied to the whole string must give the prefix, plus the ellipsis when cut, so
    // the streamed and after-the-fact cuts agree.
    EXPECT_EQ(c.prefix + (c.cut ? ellipsis : ""), cut_text(*whole.read_string(), c.max_bytes));
  }
  // The rest of a cut string is still checked.
  JsonReader bad(R"("abcdef\x")");
  // Only 2 bytes are kept, yet the invalid escape further on still makes the read fail.
  EXPECT_FALSE(bad.read_string_prefix(2));
  // Keys: cut the same way, so that a long one equals no short key.
  JsonReader keys(R"({"detail":1,"detailed_and_long":2})");
  // next_key(6) cuts keys like string prefixes: "detail" fits exactly and comes back bare.
  ASSERT_TRUE(keys.begin_object("an object"));
  EXPECT_EQ(**keys.next_key(6), "detail");
  ASSERT_TRUE(keys.skip_value());
  // The longer key is cut to the same six bytes but carries the ellipsis, so it cannot compare
  // equal to the real "detail".
  EXPECT_EQ(**keys.next_key(6), "detail" + ellipsis);
}

// Keys that all share one standard-library hash, which a sender who knows that hash can make,
// cost what as many random keys cost (with that hash in the index, 100k of them took half a
// minute in an optimised build).
TEST(JsonRead, KeysCollidingUnderTheStandardHashCostWhatRandomKeysCost) {
  static constexpr std::size_t kCount = 100'000;
  const auto colliding = testing::std_hash_colliding_keys(kCount);
  // Checks that the generated keys really share one std::hash value before timing anything.
  const std::size_t hash = std::hash<std::string_view>{}(colliding.front());
  for (const auto& key : colliding) ASSERT_EQ(std::hash<std::string_view>{}(key), hash);
  const std::string hostile = testing::object_of_keys(colliding);
  const std::string ordinary = testing::object_of_keys(testing::random_keys(kCount));
  // Each run must parse and yield kCount members, so a fast but wrong parse cannot pass the
  // timing.
  auto best_time = [](const std::string& text) {
    return testing::best_cpu_time_of(testing::kTimingRounds, [&] {
      Result<Json> v = parse_json(text);
      EXPECT_TRUE(v) << v.error().full();
      if (v) EXPECT_EQ(v->size(), kCount);
    });
  };
  const auto ordinary_time = best_time(ordinary);
  const auto hostile_time = best_time(hostile);
  // Colliding keys may cost at most three times as much as random ones; a hash-bucket index would
  // make them quadratic.
  EXPECT_LT(hostile_time, ordinary_time * 3)
      << "colliding " << hostile_time.count() / 1'000'000 << " ms, random "
      << ordinary_time.count() / 1'000'000 << " ms";
  // The colliding keys are read as they were written.
  auto v = parse_json(hostile);
  ASSERT_TRUE(v);
  // The object container is a sequence of key-value pairs, and its last entry is the last key
  // written.
  EXPECT_EQ(v->get_ref<const Json::object_t&>().back().first, colliding.back());
}

// Every reply can carry an object of hundreds of thousands of keys; reading it must stay
// linear (a search of the members per insert took minutes at this size).
TEST(JsonRead, ObjectOfManyDistinctKeysIsReadInLinearTime) {
  const std::string small = testing::distinct_key_object(1u << 20);
  std::size_t count = 0;
  const std::string text = testing::distinct_key_object(8u << 20, &count);
  Result<Json> v;
  // The two closures are timed as a 1 MiB and an 8 MiB parse; count receives the member count of
  // the larger document.
  const auto [small_time, time] = testing::linear_growth_times(
      [&] { ASSERT_TRUE(parse_json(small)); }, [&] { v = parse_json(text); });
  ASSERT_TRUE(v) << v.error().full();
  // Eight times the input must stay under kLinearRatio times the time, which a quadratic member
  // search would exceed.
  EXPECT_LT(time, small_time * testing::kLinearRatio)
      << "8 MiB " << time.count() / 1'000'000 << " ms, 1 MiB " << small_time.count() / 1'000'000
      << " ms";
  EXPECT_LT(time, testing::kLargeInputLimit);
  ASSERT_EQ(v->size(), count);
  // Members stay in document order.
  const Json::object_t::Container& members = v->get_ref<const Json::object_t&>();
  EXPECT_EQ(members.front().first, testing::distinct_key(0));
  EXPECT_EQ(members[count / 2].first, testing::distinct_key(count / 2));
  EXPECT_EQ(members.back().first, testing::distinct_key(count - 1));
  EXPECT_EQ(members.back().second.get<std::size_t>(), count - 1);

  // A key repeated at the very end is still refused.
  std::string repeated = text;
  // The closing brace becomes a comma, and a repeat of the middle key plus a new closing brace is
  // appended, so the only fault is the duplicate at the very end.
  repeated.back() = ',';
  repeated += "\"" + testing::distinct_key(count / 2) + "\":0}";
  auto dup = parse_json(repeated);
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().full().find("duplicate key `" + testing::distinct_key(count / 2) + "`"),
            std::string::npos);
}

TEST(JsonRead, UnicodeEscapesAndSurrogatePairs) {
  // One BMP escape, one surrogate pair, \n and the escaped slash, which must decode to a single
  // slash.
  auto v = parse_json(R"("\u00e9\ud83c\udfac\n\/")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->get<std::string>(), "\xC3\xA9\xF0\x9F\x8E\xAC\n/");
}

TEST(JsonRead, IntegersByType) {
  struct Case {
    std::string text;
    bool ok;
    std::string message;
  };
  // 18446744073709551615 is the u64 maximum; one more overflows, and negatives, floats (including
  // the exponent form), strings and null are each refused with their own wording.
  const Case u64_cases[] = {
      {"0", true, ""},
      {"18446744073709551615", true, ""},
      {"18446744073709551616", false,
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
      {"-1", false, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"1.0", false, "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"1e3", false, "invalid type: floating point `1e3`, expected u64 at line 1 column 3"},
      {"\"1\"", false, "invalid type: string \"1\", expected u64 at line 1 column 3"},
      {"null", false, "invalid type: null, expected u64 at line 1 column 4"},
  };
  for (const auto& c : u64_cases) {
    JsonReader r(c.text);
    auto v = r.read_u64();
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    // The message is compared only when the case expects failure and the read did fail; a mismatch
    // in has_value is reported above.
    if (!c.ok && !v) {
      EXPECT_EQ(v.error().full(), c.message);
    }
  }
  // The i64 maximum and minimum are accepted and one past the maximum is refused; read_u8 refuses
  // 256 the same way.
  JsonReader max_i64("9223372036854775807");
  EXPECT_EQ(max_i64.read_i64().value(), std::numeric_limits<std::int64_t>::max());
  JsonReader over_i64("9223372036854775808");
  EXPECT_FALSE(over_i64.read_i64());
  JsonReader min_i64("-9223372036854775808");
  EXPECT_EQ(min_i64.read_i64().value(), std::numeric_limits<std::int64_t>::min());
  JsonReader u8("256");
  EXPECT_FALSE(u8.read_u8());
}

// `seed` with one to four bytes erased, inserted or replaced from `alphabet`.
std::string mutated(const std::string& seed, std::mt19937& rng, std::string_view alphabet) {
  std::string doc = seed;
  // Between one and four edits, e.g. rng() % 4 == 2 gives three.
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // at can equal the size, so an insert may append at the end, while erase and replace then do
    // nothing.
    std::size_t at = rng() % (doc.size() + 1);
    switch (rng() % 3) {
      case 0:
        // Erases one to three bytes; std::string::erase clamps the count at the end of the string.
        if (at < doc.size()) doc.erase(at, 1 + rng() % 3);
        break;
      case 1:
        doc.insert(at, 1, alphabet[rng() % alphabet.size()]);
        break;
      default:
        if (at < doc.size()) doc[at] = alphabet[rng() % alphabet.size()];
    }
  }
  return doc;
}

// Damaged documents never crash the reader (the sanitizers watch), and whatever it accepts
// writes back to a document that reads as the same value.
TEST(JsonRead, MutatedDocumentsFailCleanly) {
  // The seed mixes escapes, the u64 maximum, a negative zero, an exponent float and a surrogate
  // pair, so edits hit many code paths; it must decode before mutation.
  const std::string seed =
      R"({"distributor":"D\u00e9","film":null,"state":"received","files":[{"id":"f","path":"a/b",)"
      R"("size":18446744073709551615,"part_size":5242880,"state":"uploaded"}],)"
      R"("verification":{"level":2,"status":"passed"},"x":[[1.5e3,-0,true,{"k":"\ud83c\udfac"}]]})";
  ASSERT_TRUE(decode_receiver_delivery(seed));
  // A fixed seed keeps the 20000 mutations the same on every run.
  std::mt19937 rng(12345);
  // The alphabet includes structure bytes, digits, letters of true/false/null and the bytes \x01,
  // \xff and \xc3, which are invalid or incomplete in strings.
  const std::string alphabet = "{}[]:,\"\\ -0123456789.eEtrufalsn\x01\xff\xc3";
  for (int i = 0; i < 20000; ++i) {
    const std::string doc = mutated(seed, rng, alphabet);
    (void)decode_receiver_delivery(doc);
    // decode_receiver_delivery's result is discarded above; only a crash there matters. parse_json
    // is then checked separately.
    auto v = parse_json(doc);
    if (v) {
      // Writing, reading and writing again must give identical text, so accepted values reach a
      // fixed point after one write.
      auto again = parse_json(write_json(*v));
      ASSERT_TRUE(again) << doc;
      EXPECT_EQ(write_json(*again), write_json(*v)) << doc;
    }
  }
}

// The canonical text of a value read without building it: what parse_json and the sorted
// writer give, or the same error at the same place.
Result<std::string> canonical(std::string_view text) {
  // read_canonical writes the value's canonical text into out without building a Json.
  JsonReader r(text);
  std::string out;
  if (auto s = r.read_canonical(out); !s) return std::unexpected(s.error());
  // finish refuses trailing text, as parse_json does, so both paths fail on the same inputs.
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return out;
}

void expect_canonical_as_built(std::string_view text) {
  auto built = parse_json(text);
  auto read = canonical(text);
  // When the two paths disagree, the error of whichever one failed is printed.
  ASSERT_EQ(read.has_value(), built.has_value())
      << (built ? read.error().full() : built.error().full());
  if (built) {
    EXPECT_EQ(*read, write_json(*built));
  } else {
    // On failure both paths must give the same message and position, not merely both fail.
    EXPECT_EQ(read.error().full(), built.error().full());
  }
}

TEST(JsonCanonical, WritesWhatTheBuiltValueWritesOrFailsAsItDoes) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the canonical text, or the start of the message
  };
  // Numbers: -0 becomes integer 0, an exponent or a fraction makes a float written with ".0" or
  // trimmed digits, and integers beyond the u64 maximum or the i64 minimum become floats. Keys
  // sort by raw bytes after unescaping, so newline, quote and 'A' precede backslash and 'a', and
  // the two-byte é sorts last.
  const Case cases[] = {
      {.name = "scalars", .text = R"( [null, true ,false,"x"] )", .expected = R"([null,true,false,"x"])"},
      {.name = "numbers as built",
       .text = "[-0,0,1e2,1E4,-1.50,0.1,1e21,18446744073709551615,18446744073709551616,"
               "-9223372036854775808,-9223372036854775809]",
       .expected = "[0,0,100.0,10000.0,-1.5,0.1,1e+21,18446744073709551615,18446744073709551616.0,"
                   "-9223372036854775808,-9223372036854775808.0]"},
      {.name = "number out of range", .text = "[1,1E400]", .expected = "number out of range at line 1 column 8"},
      {.name = "escapes written once",
       .text = R"(["\u0000\"\\\/\b\f\n\r\t\u00e9\ud83c\udfac\u001f\u007f"])",
       .expected = "[\"\\u0000\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9F\x8E\xAC\\u001f\x7F\"]"},
      {.name = "members sorted at every level",
       .text = R"({"z":{"b":1,"a":[{"y":2,"x":3}]},"a":null,"m":{}})",
       .expected = R"({"a":null,"m":{},"z":{"a":[{"x":3,"y":2}],"b":1}})"},
      {.name = "keys in the order of their bytes, escapes resolved",
       .text = R"({"A":1,"\n":2,"ab":3,"a":4,"\u00e9":5,"\"":6,"\\":7,"\u007f":8})",
       .expected = R"({"\n":2,"\"":6,"A":1,"\\":7,"a":4,"ab":3,)" "\"\x7F\":8,\"\xC3\xA9\":5}"},
      {.name = "members already in order", .text = R"({"a":1,"b":[2,{"c":3}]})",
       .expected = R"({"a":1,"b":[2,{"c":3}]})"},
      {.name = "a duplicate key", .text = R"({"b":1,"a":2,"b":3})",
       .expected = "duplicate key `b` at line 1 column 17"},
      {.name = "a duplicate key written two ways", .text = R"({"a":1,"\u0061":2})",
       .expected = "duplicate key `a` at line 1 column 16"},
      {.name = "a duplicate before a later fault", .text = R"({"a":1,"a":[1,]})",
       .expected = "duplicate key `a` at line 1 column 11"},
      {.name = "a duplicate in an inner object",
       .text = "{\"x\":[{\"k\":1,\n\"k\":2}]}",
       .expected = "duplicate key `k` at line 2 column 4"},
      {.name = "a duplicate of a key before the previous one",
       .text = R"({"c":1,"a":2,"d":3,"a":4})",
       .expected = "duplicate key `a` at line 1 column 23"},
      {.name = "of two duplicates, the first one read",
       .text = R"({"z":1,"y":2,"y":3,"z":4})",
       .expected = "duplicate key `y` at line 1 column 17"},
      {.name = "a duplicate among keys out of order, before a later fault",
       .text = R"({"c":1,"b":2,"c":[1,]})",
       .expected = "duplicate key `c` at line 1 column 17"},
      {.name = "a duplicate of an outer object before one in its inner object",
       .text = "{\"b\":1,\"a\":2,\"b\":{\"k\":1,\n\"k\":2}}",
       .expected = "duplicate key `b` at line 1 column 17"},
      {.name = "a duplicate among keys out of order, the object unclosed",
       .text = R"({"b":1,"a":2,"b":3)",
       .expected = "duplicate key `b` at line 1 column 17"},
      {.name = "a trailing comma", .text = R"({"b":1,"a":2,})", .expected = "trailing comma at line 1 column 14"},
      {.name = "127 levels", .text = nested(127), .expected = nested(127)},
      {.name = "128 levels", .text = nested(128), .expected = "recursion limit exceeded at line 1 column 127"},
      {.name = "objects 128 deep", .text = std::string(127, '[') + R"({"a":1})" + std::string(127, ']'),
       .expected = "recursion limit exceeded at line 1 column 127"},
      {.name = "invalid UTF-8", .text = "[\"\xC3\"]", .expected = "invalid unicode code point"},
  };
  // Every case is checked against the built path first, then against the expected text or message
  // start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_canonical_as_built(c.text);
    auto read = canonical(c.text);
    if (read) {
      EXPECT_EQ(*read, c.expected);
      // The canonical text reads back as itself.
      EXPECT_EQ(canonical(*read), *read);
    } else {
      // Only the start is compared, since the invalid UTF-8 case gives no position in its expected
      // text.
      EXPECT_TRUE(read.error().full().starts_with(c.expected)) << read.error().full();
    }
  }
}

// Damaged objects with members out of order: every accepted one gives the built value's text,
// every refused one the built value's error.
TEST(JsonCanonical, MutatedDocumentsAsBuilt) {
  // Members are out of order at several levels, so the canonical reader's sorting and duplicate
  // checks are exercised under random damage.
  const std::string seed =
      R"({"z":[1.5e3,-0,true,{"k":"\ud83c\udfac","b":{"y":null,"x":"\n"}}],"a":{"c":1,"b":2},)"
      R"("\u00e9":"x","m":[{},[],""],"b":18446744073709551615})";
  ASSERT_TRUE(parse_json(seed));
  std::mt19937 rng(4242);
  // Adds the letters a, b, k and z, so mutations can create duplicate keys.
  const std::string alphabet = "{}[]:,\"\\ -0123456789.eEtrufalsnabkz\x01\xff\xc3";
  for (int i = 0; i < 20000; ++i) {
    const std::string doc = mutated(seed, rng, alphabet);
    SCOPED_TRACE(doc);
    expect_canonical_as_built(doc);
  }
}

TEST(JsonWrite, CompactSortedAndShortestFloats) {
  Json v = Json::object();
  v["z"] = 1;
  // Cases here: 1.0 keeps ".0", -0.0 keeps its sign, and 1e20 is written in exponent form with a
  // plus sign.
  v["a"] = Json::array({1.5, 0.1, 1.0, -0.0, 1e300, 100000000000000000000.0});
  v["m"] = {{"b", nullptr}, {"a", "x\"\\\n\x01\xC3\xA9"}};
  EXPECT_EQ(write_json(v),
            "{\"a\":[1.5,0.1,1.0,-0.0,1e+300,1e+20],\"m\":{\"a\":\"x\\\"\\\\\\n\\u0001\xC3\xA9\","
            "\"b\":null},\"z\":1}");
  // KeyOrder::AsBuilt keeps insertion order, so "z" comes first instead of last.
  EXPECT_EQ(write_json(v, KeyOrder::AsBuilt).substr(0, 6), "{\"z\":1");
}

TEST(JsonWrite, InvalidUtf8IsReplacedSoWritingCannotFail) {
  // The lone \xff becomes the three-byte replacement character, so the output is always valid
  // UTF-8.
  EXPECT_EQ(write_json(Json(std::string("a\xff"
                                        "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// Strings are copied in runs between the bytes that need escaping or replacing; every kind of
// boundary between a run and such a byte is written as it would be byte by byte.
TEST(JsonWrite, StringsAreEscapedAtEveryRunBoundary) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {.input = ""sv, .written = R"("")"sv},
      {.input = "plain text"sv, .written = R"("plain text")"sv},
      {.input = "\"at both ends\""sv, .written = R"("\"at both ends\"")"sv},
      {.input = "a\\b\\"sv, .written = R"("a\\b\\")"sv},
      {.input = "\b\f\n\r\t"sv, .written = R"("\b\f\n\r\t")"sv},
      {.input = "x\x00y\x1fz\x7f"sv, .written = "\"x\\u0000y\\u001fz\x7f\""sv},
      {.input = "Cin\xC3\xA9ma \xE2\x80\x94 \xF0\x9F\x8E\xAC!"sv,
       .written = "\"Cin\xC3\xA9ma \xE2\x80\x94 \xF0\x9F\x8E\xAC!\""sv},
      {.input = "\xff"sv, .written = "\"\xEF\xBF\xBD\""sv},
      {.input = "ab\xC3"sv, .written = "\"ab\xEF\xBF\xBD\""sv},  // cut at the end
      {.input = "\xE2\x80x"sv, .written = "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""sv},
      {.input = "\xC0\xAF"sv, .written = "\"\xEF\xBF\xBD\xEF\xBF\xBD\""sv},  // overlong
      {.input = "\xED\xA0\x80."sv,  // a surrogate
       .written = "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.\""sv},
      {.input = "\xF4\x90\x80\x80"sv,  // above U+10FFFF
       .written = "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""sv},
      {.input = "\xC3\xA9\"\n\xC3\xA9"sv, .written = "\"\xC3\xA9\\\"\\n\xC3\xA9\""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    std::string out = "prefix:";
    // The output starts as "prefix:" to check that append_json_string appends without touching
    // what is already there.
    append_json_string(out, c.input);
    EXPECT_EQ(out, "prefix:" + std::string(c.written));
    // What is written reads back as the input wherever the input was valid.
    auto back = parse_json(out.substr(7));
    ASSERT_TRUE(back);
    // Only inputs written without replacement must round-trip exactly, since replacement loses the
    // original bytes.
    if (c.written.find("\xEF\xBF\xBD") == std::string_view::npos) {
      EXPECT_EQ(back->get<std::string>(), c.input);
    }
  }
}

TEST(JsonWrite, RoundTripKeepsValues) {
  const std::string text =
      R"({"a":[0.30000000000000004,-9223372036854775808,18446744073709551615],"b":{"c":"\u001f"}})";
  auto v = parse_json(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(write_json(*v), text);
}

TEST(JsonWriter, MembersInTheOrderGiven) {
  JsonWriter w;
  // The members come out in call order, and optional_string with no value writes null. value
  // embeds a Json, whose own object is written sorted.
  w.begin_object()
      .key("id")
      .string("c1")
      .key("n")
      .number(std::uint64_t{7})
      .key("opt")
      .optional_string(std::nullopt)
      .key("list")
      .begin_array()
      .boolean(true)
      .value(Json{{"b", 1}, {"a", 2}})
      .end_array()
      .end_object();
  EXPECT_EQ(w.text(), R"({"id":"c1","n":7,"opt":null,"list":[true,{"a":2,"b":1}]})");
}

TEST(JsonWriter, FloatsInTheirShortestSinglePrecisionForm) {
  struct Case {
    float value;
    const char* text;
  };
  // Unlike write_json, float32 writes 1.0F as "1", uses the shortest digits that rebuild the float
  // (1/3 gives "0.33333334") and writes NaN and infinities as null.
  const Case cases[] = {
      {.value = 1.0F, .text = "1"},
      {.value = 0.0F, .text = "0"},
      {.value = -0.0F, .text = "-0"},
      {.value = 0.1F, .text = "0.1"},
      {.value = 0.5F, .text = "0.5"},
      {.value = 1.0F / 3.0F, .text = "0.33333334"},
      {.value = 0.00001F, .text = "1e-05"},
      {.value = std::numeric_limits<float>::quiet_NaN(), .text = "null"},
      {.value = std::numeric_limits<float>::infinity(), .text = "null"},
      {.value = -std::numeric_limits<float>::infinity(), .text = "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonWriter w;
    // The trailing 2 checks that the float ends cleanly before the next comma.
    w.begin_array().float32(c.value).number(std::uint64_t{2}).end_array();
    EXPECT_EQ(w.text(), std::string("[") + c.text + ",2]");
    // What is written reads back as the same float.
    if (std::isfinite(c.value)) {
      auto back = parse_json(w.text());
      ASSERT_TRUE(back);
      // Read back as a double, then narrowed to float, the value must equal the original exactly.
      EXPECT_EQ(static_cast<float>((*back)[0].get<double>()), c.value);
    }
  }
}

}  // namespace
}  // namespace reelhaul
