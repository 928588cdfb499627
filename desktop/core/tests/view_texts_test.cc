/*
 * Checks the text helpers behind the upload list and the transfer rows against fixed expectations.
 * These cover a saved transfer's status label and tone, its progress bar, the six-line list
 * summary, the tags drawn from a DCP's facts, and the list screen's strings. Most tests are tables
 * run through one call each, with SCOPED_TRACE naming the failing case. Results follow the current
 * language, which is English outside any LanguageScope, so each language check comes after the
 * English ones or in its own loop pass.
 */
#include "view/view_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/language_scope.h"

namespace reelhaul {
namespace {

using testing::LanguageScope;

// Pausing wins over the percent for Running and WaitingNetwork and turns the tone Active, but
// NotStarted and Verifying keep their own label whatever pausing says. A percent of 0 is still
// printed, no percent drops the "· n%" suffix, and WaitingNetwork shows none.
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

// Only these four statuses get a bar, and none when the total is 0. The percent is truncated while
// the fraction is not, so 199/200 gives 99 with 0.995 and 1/3 gives 33. Done beyond the total is
// clamped to 100 and 1.0. With kMax - 1 of kMax, the fraction rounds to 1.0F as a float yet the
// percent stays 99, so the percent cannot come from that float.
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
    // The status is streamed as its enum number.
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.status) << " " << c.done << "/" << c.total);
    EXPECT_EQ(row_progress(c.status, c.done, c.total), c.expected);
  }
}

// Nothing is returned until some class is counted: an empty list and a list of class 8 alone both
// give no lines, while a single class 6 already gives all six with zeros. In the long case eleven
// entries yield ten counts, the 8s counting nowhere.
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

// The counts of a large account's list are written as each language writes numbers.
TEST(ListSummary, CountsAreWrittenInTheLanguagesWay) {
  // These 250,000 entries of class 6 land on "Received" (lines[4]) and the 1,234 of class 1 on "In
  // progress" (lines[0]), both large enough to need a group separator.
  std::vector<std::uint8_t> classes(250'000, 6);
  classes.insert(classes.end(), 1234, 1);
  struct Case {
    Language language;
    const char* running;
    const char* received;
  };
  // French puts a no-break space before the colon and a narrow no-break space between digit
  // groups; Spanish and German group with a dot, English with a comma.
  const Case cases[] = {
      {Language::French, "En cours\u00a0: 1\u202f234", "Re\u00e7us\u00a0: 250\u202f000"},
      {Language::English, "In progress: 1,234", "Received: 250,000"},
      {Language::Spanish, "En curso: 1.234", "Recibidos: 250.000"},
      {Language::German, "Laufend: 1.234", "Empfangen: 250.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(language_code(c.language));
    LanguageScope scope(c.language);
    const std::vector<std::string> lines = list_summary_of_classes(classes);
    // ASSERT rather than EXPECT, since reading lines[4] of a shorter vector would go out of
    // bounds.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], c.running);
    EXPECT_EQ(lines[4], c.received);
  }
}

// Kind tags (the kind, then each distinct version) come before detail tags (audio languages
// upper-cased, subtitles, duration, size). An explicit kind wins over content_kinds, an empty
// first content kind gives way to the second, and a blank kind yields no kind tag at all. The
// fallback size applies only without dcp_bytes: 1,500,000 gives "2 MB".
TEST(DcpFactsTags, KindVersionsLanguagesDurationAndSize) {
  struct Case {
    const char* name;
    DcpFacts facts;
    std::uint64_t fallback;
    std::vector<Tag> expected;
  };
  const auto kind = [](const char* t) { return Tag{t, TagTone::Kind}; };
  const auto detail = [](const char* t) { return Tag{t, TagTone::Detail}; };
  // Under an hour a duration reads minutes and two-digit seconds; from an hour it reads hours and
  // two-digit minutes rounded to the nearest minute, so 3630 s (60.5 min) gives "1 h 01 min". The
  // largest uint64 is 5,124,095,576,030,431 h plus 15 s, which rounds to 00 min.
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
       .expected = {detail("5,124,095,576,030,431 h 00 min")}},
  };
  // In the duplicate case, the audio language "fr" upper-cases to "FR" and is dropped because the
  // kind already reads so in another tone, while "ß" upper-cases to "SS".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dcp_facts_tags(c.facts, c.fallback), c.expected);
  }
  // French spells subtitles "Sous-titres" and drops "min" after the hours.
  LanguageScope french(Language::French);
  DcpFacts facts{.subtitle_languages = {"en"}, .durations = {5399}};
  EXPECT_EQ(dcp_facts_tags(facts, 0),
            (std::vector<Tag>{detail("Sous-titres EN"), detail("1 h 30")}));
}

// Empty and blank texts are dropped, a no-break space counting as blank, and so is any text
// already present whatever its tone. The match is exact, so a change of case or a leading space
// keeps a text distinct.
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
  // The French title shows that build_list_texts reads the current language at each call.
  LanguageScope french(Language::French);
  EXPECT_EQ(build_list_texts().title, "Envois");
}

}  // namespace
}  // namespace reelhaul
