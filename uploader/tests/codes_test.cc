/*
 * Checks three text-to-code helpers. content_kind_code turns a content kind into an upper-case
 * code, kind_code_in_name finds such a code inside a name, and normalize_language maps a language
 * name or tag to a short lower-case code. Each test is a table of inputs and expected results,
 * checked in one loop that prints the input on failure.
 */
#include "dcp_validation/codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace reelhaul::dcp {
namespace {

TEST(Codes, ContentKindCode) {
  // Known kinds map to fixed codes. Other text is trimmed and its first three characters
  // upper-cased, so "ab" gives "AB" and whitespace alone gives "". A single character whose upper
  // case is two letters gives both.
  const std::pair<const char*, const char*> cases[] = {
      {" Feature ", "FTR"},
      {"ADVERTISEMENT", "ADV"},
      {"trailer", "TLR"},
      {"teaser", "TSR"},
      {"test", "TST"},
      {"transitional", "XSN"},
      {"rating", "RTG"},
      {"short", "SHR"},
      {"psa", "PSA"},
      {"policy", "POL"},
      {"promo", "PRO"},
      {"clip", "CLP"},
      {"episode", "EPS"},
      {"highlights", "HSL"},
      {"event", "EVT"},
      {"stereocard", "STR"},
      {"documentary", "DOC"},
      {"ab", "AB"},
      {"", ""},
      {"\t\n", ""},
      // Three characters, not three bytes, and full Unicode case mapping.
      {"\xc3\xa9v\xc3\xa9nement", "\xc3\x89V\xc3\x89"},
      {"stra\xc3\x9f"
       "e",
       "STR"},
      {"\xc3\x9f", "SS"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(content_kind_code(text), code) << text;
}

TEST(Codes, KindCodeInName) {
  // A code counts at the start of an underscore-separated piece when followed by the piece's end,
  // a hyphen or a digit, as in "A_B_EVT3". A code after a hyphen, as in "film_x-PSA", or a longer
  // word such as "FTRS" or "Feature" is not taken.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"MyFilm_FTR-1_F_EN-XX_51_2K", "FTR"},
      {"trailer_tlr", "TLR"},  // the first piece has seven letters
      {"Hlt_x", "HSL"},
      {"Show_STR", std::nullopt},
      {"FTRS_x", std::nullopt},
      {"tst", "TST"},
      {"  adv_x  ", "ADV"},
      {"Movie_TLR-2_F_EN-FR", "TLR"},
      {"A_B_EVT3", "EVT"},
      {"film__psa", "PSA"},
      {"film_x-PSA", std::nullopt},
      {"", std::nullopt},
      {"Film_Feature", std::nullopt},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(kind_code_in_name(name), code) << name;
}

TEST(Codes, NormalizeLanguage) {
  // Tags are cut at a hyphen or underscore and lists at a comma or space. Names and three-letter
  // codes map to two-letter codes, and the ISO 639 special codes und, zxx, mul and mis give
  // nothing. Unknown words keep their first three letters or digits after punctuation is dropped,
  // so "a1.b2" gives "a1b" and "..." gives nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"FR", "fr"},
      {"fr-FR", "fr"},
      {"fra", "fr"},
      {"French", "fr"},
      {"Fran\xc3\xa7"
       "ais",
       "fr"},
      {"FRAN\xc3\x87"
       "AIS",
       "fr"},
      {"en_US", "en"},
      {"French, English", "fr"},
      {"Deutsch (Schweiz)", "de"},
      {"Espa\xc3\xb1ol", "es"},
      {"  jpn ", "ja"},
      {"Flemish", "nl"},
      {"nob", "no"},
      {"cmn", "zh"},
      {"und", std::nullopt},
      {"ZXX", std::nullopt},
      {"mul", std::nullopt},
      {"mis", std::nullopt},
      {"", std::nullopt},
      {"-fr", std::nullopt},
      {"qaa", "qaa"},
      {"xx", "xx"},
      {"klingon", "kli"},
      {"x.y", "xy"},
      {"...", std::nullopt},
      {"\xc3\xa9sp\xc3\xa9ranto", "\xc3\xa9sp"},  // letters beyond ASCII count
      {"a1.b2", "a1b"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(normalize_language(text), code) << text;
}

}  // namespace
}  // namespace reelhaul::dcp
