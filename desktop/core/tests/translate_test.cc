/*
 * Tests the translation layer. It covers catalog lookup with fallback from a language to English
 * to the key itself, placeholder filling, plural choice by language, and number formatting with
 * per-language separators. translate takes an explicit language. translate_current,
 * translate_plural and the formatters called without a language read the current language that a
 * LanguageScope sets for its lifetime.
 */
#include "i18n/translate.h"
#include "support/language_scope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "i18n/catalog.h"

namespace reelhaul {
namespace {

using testing::LanguageScope;

// Runs first in this program, so both threads race to build the catalogs.
TEST(Translate, FirstTextsBuiltAtOnceOnTwoThreadsAreComplete) {
  std::string a, b;
  std::thread t1([&] { a = translate(Language::German, "language.name"); });
  std::thread t2([&] { b = translate(Language::French, "language.name"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "Deutsch");
  EXPECT_EQ(b, "Français");
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    // Every language's catalog must hold all 305 entries, so neither racing thread may leave a
    // partly built catalog behind.
    EXPECT_EQ(language_catalog(static_cast<Language>(i)).size(), 305u);
  }
}

TEST(Translate, BeforeAnyLanguageIsSetTextsAreEnglish) {
  EXPECT_EQ(translate_current("unit.gb"), "GB");
  EXPECT_EQ(translate_current("unit.kb"), "kB");
}

TEST(Translate, LooksUpTheLanguageThenEnglishThenTheKey) {
  EXPECT_EQ(translate(Language::French, "unit.gb"), "Go");
  EXPECT_EQ(translate(Language::Spanish, "dcp_kind.max", {{"size", "4 GB"}}), "4 GB máx.");
  EXPECT_EQ(translate(Language::German, "dcp_kind.max", {{"size", "4 GB"}}), "max. 4 GB");
  // 9 is outside the Language enumerators, and the lookup still lands on the English text.
  EXPECT_EQ(translate(static_cast<Language>(9), "unit.kb"), "kB");
  // A key that no catalog holds comes back as itself, placeholders filled.
  EXPECT_EQ(translate(Language::French, "no.such.key"), "no.such.key");
  // The unknown key itself serves as the template, so its {n} is filled with 3.
  EXPECT_EQ(translate(Language::German, "{n} left", {{"n", 3}}), "3 left");
}

TEST(Translate, FillsPlaceholdersByTheScanRules) {
  struct Case {
    std::string tmpl;
    std::vector<TextArg> args;
    std::string expected;
  };
  // The text up to the first closing brace is the name. In "{{name}" the name "{name" has no
  // argument, so the first brace is kept and the scan resumes at the second. Names without an
  // argument stay as written, and inserted values are not scanned again. With a repeated name the
  // first argument wins, and names are case-sensitive. Numbers print without grouping, both the
  // uint64 maximum and negatives.
  const std::vector<Case> cases = {
      {"{count} files", {}, "{count} files"},
      {"{count} files", {{"size", "3"}}, "{count} files"},
      {"{a} and {a}", {{"a", "x"}}, "x and x"},
      {"size {size", {{"size", "1"}}, "size {size"},
      {"{{name}", {{"name", "x"}}, "{x"},
      {"{}", {}, "{}"},
      {"{}", {{"", "empty"}}, "empty"},
      {"{x}", {{"x", "{y}"}, {"y", "no"}}, "{y}"},
      {"{x}{y}", {{"x", "1"}, {"x", "2"}, {"y", "3"}}, "13"},
      {"{Name}", {{"name", "x"}}, "{Name}"},
      {"a}b{", {}, "a}b{"},
      {"{a{b}c}", {{"b", "B"}}, "{aBc}"},
      {"{a{b}c}", {{"a{b", "X"}}, "Xc}"},
      {"", {{"a", "b"}}, ""},
      {"{n}", {{"n", std::uint64_t{18446744073709551615u}}}, "18446744073709551615"},
      {"{n}", {{"n", -42}}, "-42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(Language::English, c.tmpl, c.args), c.expected) << c.tmpl;
  }
}

TEST(Translate, FallsBackToEnglishThenToTheKey) {
  // parse_catalog reads a JSON object. The non-text value under "n" and the array in broken both
  // leave the lookup to the next catalog.
  const Catalog spanish = parse_catalog(R"({"a": "es {n}", "n": 5})");
  const Catalog english = parse_catalog(R"({"a": "en", "b": "en {n}", "n": "en n"})");
  const Catalog broken = parse_catalog(R"(["a", "b"])");
  EXPECT_EQ(lookup_template(spanish, english, "a"), "es {n}");
  EXPECT_EQ(lookup_template(spanish, english, "b"), "en {n}");
  EXPECT_EQ(lookup_template(spanish, english, "n"), "en n");  // a number is not a text
  EXPECT_EQ(lookup_template(spanish, english, "c"), "c");
  EXPECT_EQ(lookup_template(broken, english, "a"), "en");
  EXPECT_EQ(lookup_template(broken, broken, "a"), "a");
  // lookup_template returns the raw template, and fill_placeholders is the separate step that puts
  // 2 in place of {n}.
  EXPECT_EQ(
      fill_placeholders(lookup_template(spanish, english, "b"), std::vector<TextArg>{{"n", 2}}),
      "en 2");
  EXPECT_EQ(translate(Language::Spanish, "month.12"), "diciembre");
}

TEST(Translate, PluralFormsFollowTheLanguage) {
  struct Case {
    Language language;
    std::uint64_t count;
    bool one;
  };
  // French takes the one form for 0 and 1. English, Spanish and German take it only for 1, and 21
  // in German is other. The out-of-range language 7 takes other for 0, and the uint64 maximum
  // takes other in French.
  const Case cases[] = {
      {Language::French, 0, true},
      {Language::French, 1, true},
      {Language::French, 2, false},
      {Language::English, 0, false},
      {Language::English, 1, true},
      {Language::English, 2, false},
      {Language::Spanish, 0, false},
      {Language::Spanish, 1, true},
      {Language::German, 0, false},
      {Language::German, 1, true},
      {Language::German, 21, false},
      {static_cast<Language>(7), 0, false},
      {Language::French, std::numeric_limits<std::uint64_t>::max(), false},
  };
  for (const Case& c : cases) {
    LanguageScope scope(c.language);
    // The expected text is built by hand from the explicit one/other key, with the count formatted
    // for that language. Each row therefore checks only which form translate_plural chooses.
    std::string key = std::string("transfer.files.") + (c.one ? "one" : "other");
    std::string expected =
        translate(c.language, key, {{"count", format_count(c.count, c.language)}, {"size", "2 GB"}});
    EXPECT_EQ(translate_plural("transfer.files", c.count, {{"size", "2 GB"}}), expected)
        << static_cast<int>(c.language) << " " << c.count;
  }
  // English is current for the next three checks, and the French scope declared further down takes
  // over after them.
  LanguageScope english(Language::English);
  EXPECT_EQ(translate_plural("transfer.files", 1, {{"size", "2 GB"}}), "1 file · 2 GB");
  EXPECT_EQ(translate_plural("transfer.files", 0, {{"size", "0 B"}}), "0 files · 0 B");
  // The count comes first, so a caller's own "count" is never used.
  EXPECT_EQ(translate_plural("transfer.files", 3, {{"count", 99}, {"size", "1 GB"}}),
            "3 files · 1 GB");
  // The French "one" form serves 0.
  LanguageScope french(Language::French);
  EXPECT_EQ(translate_plural("transfer.files", 0, {{"size", "0 o"}}), "0 fichier · 0 o");
}

TEST(Translate, FormatDecimalRoundsHalfToEvenAndUsesTheSeparator) {
  struct Case {
    double value;
    unsigned decimals;
    const char* english;
    const char* french;
  };
  // Rounding is half to even on the stored double. 2.5 and -1.25 go down to the even digit, 3.5
  // goes up to 4 and 0.375 to 0.38.
  const Case cases[] = {
      {1234.5, 1, "1234.5", "1234,5"},
      {2.5, 0, "2", "2"},
      {3.5, 0, "4", "4"},
      {0.125, 2, "0.12", "0,12"},  // exactly representable tie: to even
      {0.375, 2, "0.38", "0,38"},
      {0.1, 2, "0.10", "0,10"},
      {1.005, 2, "1.00", "1,00"},  // the double is just below 1.005
      {-1.25, 1, "-1.2", "-1,2"},
      {1e21, 0, "1000000000000000000000", "1000000000000000000000"},
      {12345678.9, 2, "12345678.90", "12345678,90"},
      {0.0, 2, "0.00", "0,00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_decimal(c.value, c.decimals, Language::English), c.english) << c.value;
    EXPECT_EQ(format_decimal(c.value, c.decimals, Language::French), c.french) << c.value;
  }
  EXPECT_EQ(format_decimal(1234.5, 1, Language::Spanish), "1234,5");
  EXPECT_EQ(format_decimal(1234.5, 1, Language::German), "1234,5");
  // 1.5 with 300 decimals is "1." followed by 300 digits, 302 characters in all, so long
  // precisions are printed in full.
  EXPECT_EQ(format_decimal(1.5, 300, Language::English).size(), 302u);
  {
    LanguageScope german(Language::German);
    EXPECT_EQ(format_decimal(0.05, 2), "0,05");
  }
  EXPECT_EQ(format_decimal(0.05, 2), "0.05");
}

TEST(Translate, GroupedDecimalGroupsOnlyTheWholePart) {
  struct Case {
    double value;
    unsigned decimals;
    const char* french;
    const char* english;
    const char* spanish;
    const char* german;
  };
  // 999.96 rounds to 1000.0 first, so the carried digit gets a group separator. French groups with
  // U+202F and a decimal comma, English with a comma and a point, Spanish and German with a point
  // and a comma. Only the whole part is grouped, so 1234.5678 keeps "568" unbroken.
  const Case cases[] = {
      {999.94, 1, "999,9", "999.9", "999,9", "999,9"},
      {999.96, 1, "1\u202f000,0", "1,000.0", "1.000,0", "1.000,0"},
      {1234.5678, 3, "1\u202f234,568", "1,234.568", "1.234,568", "1.234,568"},
      {-1234567.0, 0, "-1\u202f234\u202f567", "-1,234,567", "-1.234.567", "-1.234.567"},
      {-12.5, 2, "-12,50", "-12.50", "-12,50", "-12,50"},
      {1e21, 0, "1\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000",
       "1,000,000,000,000,000,000,000", "1.000.000.000.000.000.000.000",
       "1.000.000.000.000.000.000.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The array is indexed by the enum value, so the column order relies on French, English,
    // Spanish and German being 0 to 3.
    const char* expected[] = {c.french, c.english, c.spanish, c.german};
    for (Language language : testing::kAllLanguages) {
      EXPECT_EQ(format_grouped_decimal(c.value, c.decimals, language),
                expected[static_cast<int>(language)]);
    }
  }
  LanguageScope german(Language::German);
  EXPECT_EQ(format_grouped_decimal(4321.0, 1), "4.321,0");
  EXPECT_EQ(format_count(4321), "4.321");
}

TEST(Translate, FormatDecimalIgnoresTheCLocale) {
  // A process locale with a decimal comma (as GTK sets from the environment) changes nothing.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // setlocale may return a buffer that the next call overwrites, so the name is copied before
  // switching.
  std::string saved = previous ? previous : "C";
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  EXPECT_EQ(format_decimal(1234.5, 1, Language::English), "1234.5");
  EXPECT_EQ(translate(Language::English, "{n}", {{"n", 1234567}}), "1234567");
  std::setlocale(LC_ALL, saved.c_str());
  // The skip comes after the checks and the restore. The checks therefore always run, and the
  // locale is put back even when no comma locale exists.
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

}  // namespace
}  // namespace reelhaul
