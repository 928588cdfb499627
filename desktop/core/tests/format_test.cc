/*
 * Pins the text the formatting helpers give for sizes, counts, rates, sending progress, dates,
 * roles, blank text, recipients and path names, in each supported language. Most tests are tables
 * of cases run through one helper, with SCOPED_TRACE or a streamed value naming the failing case.
 * Helpers called without a language read the current one. That is set either by a LanguageScope
 * for the rest of its block or by set_current_language, which a test must put back to English
 * itself. The French cases expect a narrow no-break space (U+202F) between digit groups and a
 * comma before the decimals.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "support/language_scope.h"
#include "text/state_texts.h"

namespace reelhaul {
namespace {

using testing::LanguageScope;

// Below 1000 bytes the count is shown in bytes. kB and MB are rounded to whole units, and GB keeps
// one decimal: 45'600'000 gives 46 MB while 1'000'000'000 gives 1.0 GB.
TEST(FormatSizeShort, PicksTheUnitAndDecimalsByMagnitude) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
    const char* french;
  };
  // The unit is chosen from the byte count before rounding, so 999'999 stays in kB and reads 1,000
  // kB, and 999'999'999 reads 1,000 MB. UINT64_MAX checks that the largest input still formats in
  // GB with every digit group written.
  const Case cases[] = {
      {0, "0 B", "0 o"},
      {999, "999 B", "999 o"},
      {1000, "1 kB", "1 Ko"},
      {1499, "1 kB", "1 Ko"},
      {1500, "2 kB", "2 Ko"},  // a tie goes to the even digit
      {2500, "2 kB", "2 Ko"},
      {999'999, "1,000 kB", "1\u202f000 Ko"},  // not moved to the next unit after rounding
      {1'000'000, "1 MB", "1 Mo"},
      {45'600'000, "46 MB", "46 Mo"},
      {999'999'999, "1,000 MB", "1\u202f000 Mo"},
      {1'000'000'000, "1.0 GB", "1,0 Go"},
      {4'250'000'000, "4.2 GB", "4,2 Go"},
      {4'350'000'000, "4.3 GB", "4,3 Go"},  // the double is just below 4.35
      {412'345'678'901, "412.3 GB", "412,3 Go"},
      {UINT64_MAX, "18,446,744,073.7 GB", "18\u202f446\u202f744\u202f073,7 Go"},
  };
  // Each case is checked in both languages; streaming c.bytes after each EXPECT_EQ names the case
  // that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(format_size_short(c.bytes, Language::English), c.english) << c.bytes;
    EXPECT_EQ(format_size_short(c.bytes, Language::French), c.french) << c.bytes;
  }
  // German and Spanish keep the English unit letters but write a decimal comma.
  EXPECT_EQ(format_size_short(4'250'000'000, Language::German), "4,2 GB");
  EXPECT_EQ(format_size_short(512, Language::Spanish), "512 B");
}

TEST(FormatCount, GroupsDigitsByThreeInTheLanguagesWay) {
  struct Case {
    std::uint64_t count;
    const char* english;
    const char* french;
    const char* german;  // and Spanish
  };
  const Case cases[] = {
      {0, "0", "0", "0"},
      {999, "999", "999", "999"},
      {1000, "1,000", "1\u202f000", "1.000"},
      {250'000, "250,000", "250\u202f000", "250.000"},
      {1'234'567, "1,234,567", "1\u202f234\u202f567", "1.234.567"},
      {UINT64_MAX, "18,446,744,073,709,551,615",
       "18\u202f446\u202f744\u202f073\u202f709\u202f551\u202f615", "18.446.744.073.709.551.615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(format_count(c.count, Language::English), c.english);
    EXPECT_EQ(format_count(c.count, Language::French), c.french);
    EXPECT_EQ(format_count(c.count, Language::German), c.german);
    // Spanish is checked against the German column, so both languages must keep the same dot
    // grouping.
    EXPECT_EQ(format_count(c.count, Language::Spanish), c.german);
  }
  // Without a language argument format_count reads the current language, here German until the
  // scope ends with the test.
  LanguageScope german(Language::German);
  EXPECT_EQ(format_count(250'000), "250.000");
}

// A test is expected to start with English as the current language, so the other tests must leave
// it so.
TEST(FormatSizeShort, UsesTheCurrentLanguage) {
  EXPECT_EQ(format_size_short(2'000'000), "2 MB");
  set_current_language(Language::French);
  EXPECT_EQ(format_size_short(2'000'000), "2 Mo");
  // A value outside the enumeration must not fail; the text falls back to the English units.
  set_current_language(static_cast<Language>(200));
  EXPECT_EQ(format_size_short(2'000'000), "2 MB");
  // The language is global and was set here without a scope, so it is put back by hand for the
  // tests that follow.
  set_current_language(Language::English);
}

// Unlike format_size_short, sizes below a gigabyte keep one decimal and gigabytes keep two, so
// 1000 bytes reads 1.0 kB rather than 1 kB.
TEST(FormatSize, KeepsTwoDecimalsForGigabytesAndOneBelow) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
    const char* french;
  };
  const Case cases[] = {
      {.bytes = 0, .english = "0 B", .french = "0 o"},
      {.bytes = 999, .english = "999 B", .french = "999 o"},
      {.bytes = 1000, .english = "1.0 kB", .french = "1,0 Ko"},
      {.bytes = 999'999, .english = "1,000.0 kB", .french = "1\u202f000,0 Ko"},
      {.bytes = 1'000'000, .english = "1.0 MB", .french = "1,0 Mo"},
      {.bytes = 1'250'000, .english = "1.2 MB", .french = "1,2 Mo"},  // a tie goes to even
      {.bytes = 999'999'999, .english = "1,000.0 MB", .french = "1\u202f000,0 Mo"},
      {.bytes = 1'000'000'000, .english = "1.00 GB", .french = "1,00 Go"},
      {.bytes = 123'456'789'012, .english = "123.46 GB", .french = "123,46 Go"},
  };
  // Each case runs first under English, whose scope closes at the inner brace, then under French
  // for the rest of the iteration, so the two scopes never overlap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    {
      LanguageScope english(Language::English);
      EXPECT_EQ(format_size(c.bytes), c.english);
    }
    LanguageScope french(Language::French);
    EXPECT_EQ(format_size(c.bytes), c.french);
  }
}

// unit_size_text puts the number text it is given, unchanged, before the translated unit for the
// key, so the caller must write the number in the language's way itself.
TEST(FormatSize, UnitSizeTextJoinsNumberAndTranslatedUnit) {
  EXPECT_EQ(unit_size_text("12", "unit.mb"), "12 MB");
  LanguageScope french(Language::French);
  EXPECT_EQ(unit_size_text("3,5", "unit.kb"), "3,5 Ko");
}

TEST(FormatRate, MegabytesPerSecondWithOneDecimal) {
  struct Case {
    double rate;
    std::optional<std::string> english;
  };
  const Case cases[] = {
      {.rate = 0.0, .english = "0.0 MB/s"},
      {.rate = 12'345'678.0, .english = "12.3 MB/s"},
      {.rate = 49'999.0, .english = "0.0 MB/s"},
      {.rate = 1e12, .english = "1,000,000.0 MB/s"},
      {.rate = std::numeric_limits<double>::quiet_NaN(), .english = std::nullopt},
      {.rate = std::numeric_limits<double>::infinity(), .english = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(format_rate(c.rate), c.english);
  }
  LanguageScope french(Language::French);
  EXPECT_EQ(format_rate(2'500'000.0), "2,5 Mo/s");
}

// Both sizes are always written in GB with two decimals, so 50'000'000 bytes reads 0.05 GB, and a
// transfer of zero files still gives a whole sentence.
TEST(FormatSendingProgress, AlwaysInGigabytes) {
  struct Case {
    std::uint64_t done, count, sent, total;
    const char* english;
  };
  const Case cases[] = {
      {1, 3, 50'000'000, 200'000'000, "1 of 3 files \u00b7 0.05 GB of 0.20 GB"},
      {0, 0, 0, 0, "0 of 0 files \u00b7 0.00 GB of 0.00 GB"},
      {12, 40, 123'456'789'000, 300'000'000'000, "12 of 40 files \u00b7 123.46 GB of 300.00 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(format_sending_progress(c.done, c.count, c.sent, c.total), c.english);
  }
  // French puts the noun after both counts, so that one file done reads as well as several.
  LanguageScope french(Language::French);
  EXPECT_EQ(format_sending_progress(1, 3, 50'000'000, 200'000'000),
            "1 sur 3 fichiers \u00b7 0,05 Go sur 0,20 Go");
}

// Every count and size that goes into a sentence is written as its language writes numbers,
// in all four languages; a year is not a count and stays as it is written.
TEST(FormatNumbers, SentencesWriteNumbersInTheLanguagesWay) {
  // Each case holds a function rather than a text so that the text is made afresh under each
  // language's scope.
  struct Case {
    const char* name;
    std::string (*text)();
    const char* french;
    const char* english;
    const char* spanish;
    const char* german;
  };
  // The duration case is 1000 hours and 60 seconds; the hours are grouped like any count while the
  // minutes keep two digits, as in 01.
  const Case cases[] = {
      {.name = "sending progress of a package above a terabyte",
       .text = [] { return format_sending_progress(1234, 5678, 1'234'560'000'000, 2'000'000'000'000); },
       .french = "1\u202f234 sur 5\u202f678 fichiers \u00b7 1\u202f234,56 Go sur 2\u202f000,00 Go",
       .english = "1,234 of 5,678 files \u00b7 1,234.56 GB of 2,000.00 GB",
       .spanish = "1.234 de 5.678 archivos \u00b7 1.234,56 GB de 2.000,00 GB",
       .german = "1.234 von 5.678 Dateien \u00b7 1.234,56 GB von 2.000,00 GB"},
      {.name = "size",
       .text = [] { return format_size(12'345'678'900'000); },
       .french = "12\u202f345,68 Go",
       .english = "12,345.68 GB",
       .spanish = "12.345,68 GB",
       .german = "12.345,68 GB"},
      {.name = "rate",
       .text = [] { return format_rate(1'250'000'000.0).value_or("none"); },
       .french = "1\u202f250,0 Mo/s",
       .english = "1,250.0 MB/s",
       .spanish = "1.250,0 MB/s",
       .german = "1.250,0 MB/s"},
      {.name = "plural count",
       .text = [] { return translate_plural("transfer.files", 1000, {{"size", "x"}}); },
       .french = "1\u202f000 fichiers \u00b7 x",
       .english = "1,000 files \u00b7 x",
       .spanish = "1.000 archivos \u00b7 x",
       .german = "1.000 Dateien \u00b7 x"},
      {.name = "running time of many hours",
       .text = [] { return format_duration(1000 * 3600 + 60); },
       .french = "1\u202f000 h 01",
       .english = "1,000 h 01 min",
       .spanish = "1.000 h 01 min",
       .german = "1.000 Std. 01 Min."},
      {.name = "wait before the next attempt",
       .text = [] { return network_wait_text(NetworkIssue::Offline, 3600); },
       .french = "Pas de connexion Internet. Nouvel essai dans 3\u202f600 s.",
       .english = "No internet connection. Next attempt in 3,600 s.",
       .spanish = "Sin conexi\u00f3n a Internet. Nuevo intento en 3.600 s.",
       .german = "Keine Internetverbindung. N\u00e4chster Versuch in 3.600 s."},
      {.name = "a date's year",
       .text = [] { return format_date(1798761599); },
       .french = "31 d\u00e9cembre 2026",
       .english = "December 31, 2026",
       .spanish = "31 de diciembre de 2026",
       .german = "31. Dezember 2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The texts are ordered by the Language enumeration's values, French first, because the array
    // is indexed with static_cast<int>(language); reordering either one pairs texts with the wrong
    // language.
    const char* expected[] = {c.french, c.english, c.spanish, c.german};
    for (Language language : testing::kAllLanguages) {
      SCOPED_TRACE(language_code(language));
      LanguageScope scope(language);
      EXPECT_EQ(c.text(), expected[static_cast<int>(language)]);
    }
  }
}

// format_date gives the UTC calendar day, each day starting at a multiple of 86400 seconds. So -1
// and -86400 fall on the day before the epoch day, and -86401 on the day before that. Leap years
// follow the Gregorian rule, so a century year not divisible by 400 has no 29th of February.
TEST(FormatDate, UtcDayInTheGregorianCalendar) {
  struct Case {
    std::int64_t seconds;
    const char* english;
  };
  const Case cases[] = {
      {.seconds = 0, .english = "January 1, 1970"},
      {.seconds = 86399, .english = "January 1, 1970"},
      {.seconds = -1, .english = "December 31, 1969"},
      {.seconds = -86400, .english = "December 31, 1969"},
      {.seconds = -86401, .english = "December 30, 1969"},
      {.seconds = 951782400, .english = "February 29, 2000"},  // its first second
      {.seconds = 951782400 + 86400, .english = "March 1, 2000"},
      {.seconds = 4107542400, .english = "March 1, 2100"},  // 2100 is not a leap year
      {.seconds = 1798761599, .english = "December 31, 2026"},
      {.seconds = -62135596800, .english = "January 1, 1"},
      {.seconds = std::numeric_limits<std::int64_t>::min(), .english = nullptr},
      {.seconds = std::numeric_limits<std::int64_t>::max(), .english = nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    std::string text = format_date(c.seconds);  // never fails, even at the extremes
    // The extreme inputs have no expected text; only that formatting returns is checked for them.
    if (c.english != nullptr) {
      EXPECT_EQ(text, c.english);
    }
  }
  LanguageScope french(Language::French);
  EXPECT_EQ(format_date(951782400), "29 f\u00e9vrier 2000");
}

// The comparison is exact and case-sensitive; any other role, empty included, reads as a member.
TEST(RoleText, OnlyExactlyAdminIsAnAdministrator) {
  EXPECT_EQ(role_text("admin"), "Administrator");
  EXPECT_EQ(role_text("Admin"), "Member");
  EXPECT_EQ(role_text("member"), "Member");
  EXPECT_EQ(role_text(""), "Member");
}

// non_blank_text returns its input unchanged unless it is missing, empty or only white space,
// Unicode spaces such as the no-break and ideographic spaces included.
TEST(NonBlankText, KeepsAnyTextThatIsNotWhiteSpaceOnly) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> expected;
  };
  // A byte that is not valid UTF-8 must be kept as it is, rather than treated as blank or refused.
  const Case cases[] = {
      {.input = std::nullopt, .expected = std::nullopt},
      {.input = "", .expected = std::nullopt},
      {.input = "  \t\n", .expected = std::nullopt},
      {.input = "\u00a0\u2003\u3000", .expected = std::nullopt},  // Unicode spaces
      {.input = " a ", .expected = " a "},                        // never trimmed
      {.input = "\u200b", .expected = "\u200b"},  // zero-width space is not white space
      {.input = std::string("\xff"), .expected = std::string("\xff")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.value_or("(none)"));
    EXPECT_EQ(non_blank_text(c.input), c.expected);
  }
}

// The recipient name is returned unless it is missing or blank; otherwise the company name is
// returned as it is, even when empty.
TEST(RecipientText, RecipientNameUnlessBlankElseCompanyName) {
  struct Case {
    std::optional<std::string> recipient_name;
    std::string company;
    std::string expected;
  };
  const Case cases[] = {
      {.recipient_name = "Screen One", .company = "Cinemas Inc", .expected = "Screen One"},
      {.recipient_name = "  ", .company = "Cinemas Inc", .expected = "Cinemas Inc"},
      {.recipient_name = std::nullopt, .company = "Cinemas Inc", .expected = "Cinemas Inc"},
      {.recipient_name = std::nullopt, .company = "", .expected = ""},
      {.recipient_name = " x", .company = "C", .expected = " x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Only the company name and the recipient name are set; the rest of the summary keeps its
    // default values.
    SessionSummary summary;
    summary.company.name = c.company;
    summary.context.recipient_name = c.recipient_name;
    EXPECT_EQ(recipient_text(summary), c.expected);
  }
}

// The name is what follows the last slash, or the whole path when there is none, so a trailing
// slash gives an empty name and a leading one is dropped.
TEST(PathFileName, LastPartOfAPackagePath) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"reels/r1/picture.mxf", "picture.mxf"},
      {"ASSETMAP.xml", "ASSETMAP.xml"},
      {"folder/", ""},
      {"", ""},
      {"/abs", "abs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_file_name(c.path), c.expected);
  }
}

}  // namespace
}  // namespace reelhaul
