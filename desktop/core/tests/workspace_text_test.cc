// Text filters and the JSON form of package facts.
#include <gtest/gtest.h>

#include "account/dcp_facts_json.h"
#include "account/text_filters.h"

namespace reelhaul {
namespace {

// Slashes, dots, spaces and percent signs are removed rather than replaced, so "ab/../cd" joins
// into one segment, "abcd", that cannot step out of a folder; letters outside ASCII are dropped
// too.
TEST(TextFilters, SanitizePathSegmentKeepsOnlyPathCharacters) {
  EXPECT_EQ(sanitize_path_segment("ab/../cd"), "abcd");
  EXPECT_EQ(sanitize_path_segment("a b%2F"), "ab2F");
  EXPECT_EQ(sanitize_path_segment("\xC3\xA9\xC3\xA0\xC3\xBC"), "");  // "éàü"
  EXPECT_EQ(sanitize_path_segment("A_b-9"), "A_b-9");
  EXPECT_EQ(sanitize_path_segment("x\xD9\xA3y"), "xy");  // Arabic-Indic digit three dropped
  EXPECT_EQ(sanitize_path_segment(""), "");
}

// Only ASCII 0 to 9 count as digits; digits of other scripts are dropped, not converted.
TEST(TextFilters, KeepDigitsDropsEverythingElse) {
  EXPECT_EQ(keep_digits(" 12 34-56 "), "123456");
  EXPECT_EQ(keep_digits("\xD9\xA1\xD9\xA2\xD9\xA3"), "");  // Arabic-Indic one, two, three
  EXPECT_EQ(keep_digits("\xEF\xBC\x91"
                        "7"),
            "7");  // full-width one dropped
}

TEST(TextFilters, StripLeadingNumberSkipsDigitsAndDots) {
  // Digits and dots are skipped up to the first other character, so ".250Z" keeps "Z", while a
  // sign ends the skip at once and "+01:00" comes back whole.
  EXPECT_EQ(strip_leading_number(".250Z"), "Z");
  EXPECT_EQ(strip_leading_number("+01:00"), "+01:00");
  EXPECT_EQ(strip_leading_number("12.5"), "");
  EXPECT_EQ(strip_leading_number(""), "");
  // The result is a view into the argument, not a copy.
  const std::string_view text = "99-rest";
  // "99-rest" skips two digits, so the returned view begins two bytes into the argument.
  EXPECT_EQ(strip_leading_number(text).data(), text.data() + 2);
}

// Each word gives its first letter or digit, upper-cased, up to the count asked for; a hyphen
// splits nothing, so "north-east" stays one word.
TEST(TextFilters, WordInitials) {
  EXPECT_EQ(word_initials("north star", 2), "NS");
  EXPECT_EQ(word_initials("  north   star  ", 2), "NS");
  EXPECT_EQ(word_initials("north-east star field", 2), "NS");
  // Punctuation before a word's first letter is passed over, so "(x)" still gives "X".
  EXPECT_EQ(word_initials("(x) 9lives", 2), "X9");
  EXPECT_EQ(word_initials("\xC3\xA9t\xC3\xA9 sun", 2), "\xC3\x89S");  // "été sun" gives "ÉS"
  EXPECT_EQ(word_initials("\xC3\x9F", 2), "SS");                      // "ß"
  EXPECT_EQ(word_initials("stra\xC3\x9F"
                          "e",
                          1),
            "S");
  EXPECT_EQ(word_initials("one two three", 0), "");
  EXPECT_EQ(word_initials("-- -- a", 2), "A");  // words without an alphanumeric do not count
  EXPECT_EQ(word_initials("\xFF"
                          "bad \xFE",
                          2),
            "B");  // malformed bytes are skipped
}

TEST(TextFilters, UpperCaseText) {
  // No character gives an empty text.
  EXPECT_EQ(upper_case_text(std::nullopt), "");
  EXPECT_EQ(upper_case_text(U'i'), "I");
  EXPECT_EQ(upper_case_text(U'\u00DF'), "SS");
  EXPECT_EQ(upper_case_text(U'\u00E9'), "\xC3\x89");
  EXPECT_EQ(upper_case_text(U'\U0001F600'), "\xF0\x9F\x98\x80");  // no case: unchanged
  // 0xD800 is a surrogate, which UTF-8 cannot carry, so it gives an empty text, the same as no
  // character.
  EXPECT_EQ(upper_case_text(static_cast<char32_t>(0xD800)), "");
}

// Fields left unset are omitted, not written as null; keys come out sorted while arrays keep their
// order, and version kinds are written in lower case.
TEST(DcpFactsJson, WritesOnlyWhatIsSetWithSortedKeys) {
  EXPECT_EQ(dcp_facts_to_value(DcpFacts{}).dump(), "{}");

  DcpFacts title_only;
  title_only.title = "Film";
  EXPECT_EQ(dcp_facts_to_value(title_only).dump(), R"({"title":"Film"})");

  DcpFacts facts;
  facts.kind = "FTR";
  facts.content_kinds = {"feature"};
  facts.audio_languages = {"fr", "en"};
  facts.subtitle_languages = {"de"};
  facts.durations = {5400, 120};
  facts.versions = {VersionKind::Ov, VersionKind::Vf};
  facts.title = "Le Film";
  // 123456789012 is past 32 bits, so the dump shows that byte counts are written as whole
  // integers.
  facts.dcp_bytes = 123456789012;
  EXPECT_EQ(dcp_facts_to_value(facts).dump(),
            R"({"audio_languages":["fr","en"],"content_kinds":["feature"],)"
            R"("dcp_bytes":123456789012,"durations":[5400,120],"kind":"FTR",)"
            R"("subtitle_languages":["de"],"title":"Le Film","versions":["ov","vf"]})");
}

}  // namespace
}  // namespace reelhaul
