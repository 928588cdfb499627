#include "text/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/language_scope.h"

namespace reelhaul {
namespace {

using testing::LanguageScope;

TEST(FormatSizeShort, PicksTheUnitAndDecimalsByMagnitude) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
    const char* french;
  };
  const Case cases[] = {
      {0, "0 B", "0 o"},
      {999, "999 B", "999 o"},
      {1000, "1 kB", "1 Ko"},
      {1499, "1 kB", "1 Ko"},
      {1500, "2 kB", "2 Ko"},  // a tie goes to the even digit
      {2500, "2 kB", "2 Ko"},
      {999'999, "1000 kB", "1000 Ko"},  // not moved to the next unit after rounding
      {1'000'000, "1 MB", "1 Mo"},
      {45'600'000, "46 MB", "46 Mo"},
      {999'999'999, "1000 MB", "1000 Mo"},
      {1'000'000'000, "1.0 GB", "1,0 Go"},
      {4'250'000'000, "4.2 GB", "4,2 Go"},
      {4'350'000'000, "4.3 GB", "4,3 Go"},  // the double is just below 4.35
      {412'345'678'901, "412.3 GB", "412,3 Go"},
      {UINT64_MAX, "18446744073.7 GB", "18446744073,7 Go"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_size_short(c.bytes, Language::English), c.english) << c.bytes;
    EXPECT_EQ(format_size_short(c.bytes, Language::French), c.french) << c.bytes;
  }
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
    EXPECT_EQ(format_count(c.count, Language::Spanish), c.german);
  }
  LanguageScope german(Language::German);
  EXPECT_EQ(format_count(250'000), "250.000");
}

TEST(FormatSizeShort, UsesTheCurrentLanguage) {
  EXPECT_EQ(format_size_short(2'000'000), "2 MB");
  set_current_language(Language::French);
  EXPECT_EQ(format_size_short(2'000'000), "2 Mo");
  set_current_language(static_cast<Language>(200));
  EXPECT_EQ(format_size_short(2'000'000), "2 MB");
  set_current_language(Language::English);
}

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
      {.bytes = 999'999, .english = "1000.0 kB", .french = "1000,0 Ko"},
      {.bytes = 1'000'000, .english = "1.0 MB", .french = "1,0 Mo"},
      {.bytes = 1'250'000, .english = "1.2 MB", .french = "1,2 Mo"},  // a tie goes to even
      {.bytes = 999'999'999, .english = "1000.0 MB", .french = "1000,0 Mo"},
      {.bytes = 1'000'000'000, .english = "1.00 GB", .french = "1,00 Go"},
      {.bytes = 123'456'789'012, .english = "123.46 GB", .french = "123,46 Go"},
  };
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
      {.rate = 1e12, .english = "1000000.0 MB/s"},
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
    if (c.english != nullptr) {
      EXPECT_EQ(text, c.english);
    }
  }
  LanguageScope french(Language::French);
  EXPECT_EQ(format_date(951782400), "29 f\u00e9vrier 2000");
}

TEST(RoleText, OnlyExactlyAdminIsAnAdministrator) {
  EXPECT_EQ(role_text("admin"), "Administrator");
  EXPECT_EQ(role_text("Admin"), "Member");
  EXPECT_EQ(role_text("member"), "Member");
  EXPECT_EQ(role_text(""), "Member");
}

TEST(NonBlankText, KeepsAnyTextThatIsNotWhiteSpaceOnly) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> expected;
  };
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
    SessionSummary summary;
    summary.company.name = c.company;
    summary.context.recipient_name = c.recipient_name;
    EXPECT_EQ(recipient_text(summary), c.expected);
  }
}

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
