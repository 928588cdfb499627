#include "view/format.h"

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
  LanguageScope french(Language::French);
  EXPECT_EQ(format_sending_progress(1, 3, 50'000'000, 200'000'000),
            "1 fichiers sur 3 \u00b7 0,05 Go sur 0,20 Go");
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

TEST(StatusText, LabelAndToneOfEveryStatus) {
  using S = SavedTransferStatus;
  struct Case {
    S status;
    std::optional<std::uint8_t> percent;
    bool pausing;
    const char* label;
    RowTone tone;
  };
  const Case cases[] = {
      {S::NotStarted, std::nullopt, false, "Not started", RowTone::Neutral},
      {S::NotStarted, 10, true, "Not started", RowTone::Neutral},
      {S::Running, 42, true, "Pausing\u2026", RowTone::Active},  // pausing before percent
      {S::Running, 42, false, "Sending \u00b7 42%", RowTone::Active},
      {S::Running, 0, false, "Sending \u00b7 0%", RowTone::Active},
      {S::Running, std::nullopt, false, "Sending", RowTone::Active},
      {S::WaitingNetwork, std::nullopt, true, "Pausing\u2026", RowTone::Active},
      {S::WaitingNetwork, 50, false, "Waiting for the network", RowTone::Warning},
      {S::Verifying, std::nullopt, true, "Recipient checking", RowTone::Active},
      {S::Paused, 50, false, "Paused", RowTone::Neutral},
      {S::Interrupted, std::nullopt, false, "Interrupted", RowTone::Warning},
      {S::Received, std::nullopt, false, "Received", RowTone::Success},
      {S::Refused, std::nullopt, false, "Refused", RowTone::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(status_text(c.status, c.percent, c.pausing), (StatusLabel{c.label, c.tone}));
  }
}

TEST(RowProgress, OnlyForStatusesWithBytesInFlight) {
  using S = SavedTransferStatus;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    S status;
    std::uint64_t done, total;
    std::optional<RowProgress> expected;
  };
  const Case cases[] = {
      {S::Running, 50, 200, RowProgress{25, 0.25F}},
      {S::WaitingNetwork, 1, 3, RowProgress{33, static_cast<float>(1.0 / 3.0)}},
      {S::Paused, 199, 200, RowProgress{99, 0.995F}},
      {S::Interrupted, 0, 10, RowProgress{0, 0.0F}},
      {S::Running, 300, 200, RowProgress{100, 1.0F}},       // more done than the total
      {S::Running, kMax - 1, kMax, RowProgress{99, 1.0F}},  // no overflow near 2^64
      {S::Running, kMax, kMax, RowProgress{100, 1.0F}},
      {S::Running, kMax / 2, kMax, RowProgress{49, 0.5F}},
      {S::Running, 5, 0, std::nullopt},
      {S::Verifying, 5, 10, std::nullopt},
      {S::Received, 10, 10, std::nullopt},
      {S::Refused, 5, 10, std::nullopt},
      {S::NotStarted, 0, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.status) << " " << c.done << "/" << c.total);
    EXPECT_EQ(row_progress(c.status, c.done, c.total), c.expected);
  }
}

TEST(ListSummary, SixLinesOnceAnythingIsCounted) {
  struct Case {
    std::vector<std::uint8_t> classes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {.classes = {}, .expected = {}},
      {.classes = {8, 8}, .expected = {}},
      {.classes = {6},
       .expected = {"In progress: 0", "Paused: 0", "Not started: 0", "Interrupted: 0",
                    "Received: 1", "Refused: 0"}},
      {.classes = {1, 2, 3, 4, 0, 0, 5, 7, 8, 6, 1},
       .expected = {"In progress: 4", "Paused: 1", "Not started: 2", "Interrupted: 1",
                    "Received: 1", "Refused: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classes.size());
    EXPECT_EQ(list_summary_of_classes(c.classes), c.expected);
  }
}

TEST(DcpFactsTags, KindVersionsLanguagesDurationAndSize) {
  struct Case {
    const char* name;
    DcpFacts facts;
    std::uint64_t fallback;
    std::vector<Tag> expected;
  };
  const auto kind = [](const char* t) { return Tag{t, TagTone::Kind}; };
  const auto detail = [](const char* t) { return Tag{t, TagTone::Detail}; };
  const Case cases[] = {
      {.name = "nothing", .facts = {}, .fallback = 0, .expected = {}},
      {.name = "fallback size only",
       .facts = {},
       .fallback = 1'500'000,
       .expected = {detail("2 MB")}},
      {.name = "everything",
       .facts = {.kind = "FTR",
                 .content_kinds = {"trailer"},
                 .audio_languages = {"fr", "en"},
                 .subtitle_languages = {"de"},
                 .durations = {120, 5399},
                 .versions = {VersionKind::Ov, VersionKind::Vf},
                 .title = "T",
                 .dcp_bytes = 4'250'000'000},
       .fallback = 7,
       .expected = {kind("FTR"), kind("OV"), kind("VF"), detail("FR"), detail("EN"),
                    detail("Subtitles DE"), detail("1 h 30 min"), detail("4.2 GB")}},
      {.name = "kind from the second content kind",
       .facts = {.content_kinds = {"", "feature"}},
       .fallback = 0,
       .expected = {kind("FTR")}},
      {.name = "two Ov versions give one tag",
       .facts = {.versions = {VersionKind::Ov, VersionKind::Ov}},
       .fallback = 0,
       .expected = {kind("OV")}},
      {.name = "duplicate text dropped whatever the tone",
       .facts = {.kind = "FR", .audio_languages = {"fr", "\u00df"}},
       .fallback = 0,
       .expected = {kind("FR"), detail("SS")}},
      {.name = "blank kind text kept out",
       .facts = {.kind = " ", .content_kinds = {"feature"}},
       .fallback = 0,
       .expected = {}},
      {.name = "59 min 59 s",
       .facts = {.durations = {3599}},
       .fallback = 0,
       .expected = {detail("59 min 59 s")}},
      {.name = "seconds with a leading zero",
       .facts = {.durations = {65}},
       .fallback = 0,
       .expected = {detail("1 min 05 s")}},
      {.name = "one hour",
       .facts = {.durations = {3600}},
       .fallback = 0,
       .expected = {detail("1 h 00 min")}},
      {.name = "rounded to the nearest minute",
       .facts = {.durations = {3630}},
       .fallback = 0,
       .expected = {detail("1 h 01 min")}},
      {.name = "largest duration near 2^64",
       .facts = {.durations = {std::numeric_limits<std::uint64_t>::max()}},
       .fallback = 0,
       .expected = {detail("5124095576030431 h 00 min")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dcp_facts_tags(c.facts, c.fallback), c.expected);
  }
  LanguageScope french(Language::French);
  DcpFacts facts{.subtitle_languages = {"en"}, .durations = {5399}};
  EXPECT_EQ(dcp_facts_tags(facts, 0),
            (std::vector<Tag>{detail("Sous-titres EN"), detail("1 h 30")}));
}

TEST(PushUniqueTag, DropsBlankAndRepeatedTexts) {
  std::vector<Tag> tags;
  push_unique_tag(tags, "OV", TagTone::Kind);
  push_unique_tag(tags, "", TagTone::Kind);
  push_unique_tag(tags, " \u00a0", TagTone::Detail);
  push_unique_tag(tags, "OV", TagTone::Detail);
  push_unique_tag(tags, "ov", TagTone::Detail);
  push_unique_tag(tags, " OV", TagTone::Detail);
  EXPECT_EQ(tags, (std::vector<Tag>{
                      {"OV", TagTone::Kind}, {"ov", TagTone::Detail}, {" OV", TagTone::Detail}}));
}

TEST(BuildListTexts, EachFieldFromItsKey) {
  ListTexts texts = build_list_texts();
  EXPECT_EQ(texts.title, "Uploads");
  EXPECT_EQ(texts.account, "Account");
  EXPECT_EQ(texts.all_organizations, "All organizations");
  EXPECT_EQ(texts.back, "Back to the list");
  EXPECT_EQ(texts.empty, "No uploads yet. Open a delivery link from a recipient to get started.");
  EXPECT_EQ(texts.remove, "Remove");
  EXPECT_EQ(texts.confirm_title, "Remove this upload?");
  EXPECT_EQ(texts.confirm_message,
            "The upload will be removed from this computer. The files in your DCP folder will "
            "not be touched.");
  EXPECT_EQ(texts.cancel, "Cancel");
  EXPECT_EQ(texts.new_upload, "New upload");
  EXPECT_EQ(texts.confirm_abandon_title, "Abandon this upload?");
  EXPECT_EQ(texts.confirm_abandon_message,
            "The recipient will be told that this DCP will not be sent, and its place will "
            "return to the authorization.");
  EXPECT_EQ(texts.confirm_abandon, "Abandon");
  LanguageScope french(Language::French);
  EXPECT_EQ(build_list_texts().title, "Envois");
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
