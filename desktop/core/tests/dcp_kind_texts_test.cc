/*
 * Checks the localised texts for DCP kinds: each kind's label and size maximum, the card line
 * joining them, and the sentence that refuses a DCP that is too large. The functions under test
 * take no language argument, so each case sets the language with a LanguageScope before calling
 * them. The second test rebuilds the expected refusal from the same translation keys in every
 * language, then pins one French sentence word for word.
 */
#include "text/dcp_kind_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "i18n/translate.h"
#include "support/language_scope.h"

namespace reelhaul {
namespace {

using testing::kAllLanguages;
using testing::LanguageScope;

TEST(DcpKindTexts, LabelsAndMaximaInEveryLanguage) {
  // The card is the capitalised label, the language's colon spacing and the maximum: French puts a
  // space before the colon, and German writes the maximum as "max. 4 GB".
  struct Case {
    Language language;
    DcpKind kind;
    const char* label;
    const char* max;
    const char* card;
  };
  const Case cases[] = {
      {Language::English, DcpKind::Trailer, "trailers", "4 GB max", "Trailers: 4 GB max"},
      {Language::English, DcpKind::Short, "short films", "40 GB max", "Short films: 40 GB max"},
      {Language::English, DcpKind::Feature, "feature films", "400 GB max",
       "Feature films: 400 GB max"},
      {Language::French, DcpKind::Trailer, "bandes-annonces", "4 Go max",
       "Bandes-annonces : 4 Go max"},
      {Language::French, DcpKind::Feature, "longs métrages", "400 Go max",
       "Longs métrages : 400 Go max"},
      {Language::Spanish, DcpKind::Trailer, "tráilers", "4 GB máx.", "Tráilers: 4 GB máx."},
      {Language::Spanish, DcpKind::Short, "cortometrajes", "40 GB máx.",
       "Cortometrajes: 40 GB máx."},
      {Language::German, DcpKind::Trailer, "Trailer", "max. 4 GB", "Trailer: max. 4 GB"},
      {Language::German, DcpKind::Feature, "Spielfilme", "max. 400 GB", "Spielfilme: max. 400 GB"},
  };
  // The scope lives for one iteration, so every case runs in its own language.
  for (const Case& c : cases) {
    LanguageScope scope(c.language);
    std::optional<DcpKindTexts> texts = dcp_kind_texts(c.kind);
    // ASSERT stops the case before the next lines dereference an empty optional.
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->label, c.label);
    EXPECT_EQ(texts->max, c.max);
    EXPECT_EQ(dcp_kind_card_text(c.kind), c.card);
  }
  // Any, and a value outside the declared kinds (here 9), have no texts in any language.
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    EXPECT_EQ(dcp_kind_texts(DcpKind::Any), std::nullopt);
    EXPECT_EQ(dcp_kind_card_text(DcpKind::Any), std::nullopt);
    EXPECT_EQ(dcp_kind_texts(static_cast<DcpKind>(9)), std::nullopt);
  }
}

TEST(DcpKindTexts, TooLargeNamesTheKindsFixedLimitAndTheSize) {
  // The first field never reaches the text: limits of 1 and 123,456,789,000 bytes still read as
  // the kind's fixed "4 GB max" and "40 GB max". The flag chooses between the authorization
  // wording and the invitation wording.
  const SizeLimit trailer_by_authorization{1, DcpKind::Trailer, true};
  const SizeLimit short_by_invitation{123'456'789'000, DcpKind::Short, false};
  const SizeLimit any{500, DcpKind::Any, true};
  // Sizes use powers of ten: 4,600,000,000 bytes is "4.6 GB", and 41,000,000,000 keeps its decimal
  // as "41.0 GB", while 2,500,000 is "2 MB" with no decimal.
  EXPECT_EQ(too_large_text(trailer_by_authorization, 4'600'000'000),
            "This DCP (4.6 GB) is too large: the authorization accepts trailers (4 GB max).");
  EXPECT_EQ(too_large_text(short_by_invitation, 41'000'000'000),
            "This DCP (41.0 GB) is too large: the invitation accepts short films (40 GB max).");
  // With no limit, or a limit of kind Any, the sentence names no kind.
  EXPECT_EQ(too_large_text(std::nullopt, 999), "This DCP (999 B) is too large for this delivery.");
  EXPECT_EQ(too_large_text(any, 2'500'000), "This DCP (2 MB) is too large for this delivery.");
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    std::string size = translate(
        language, "unit.size",
        {{"value", format_decimal(4.6, 1, language)}, {"unit", translate(language, "unit.gb")}});
    // The dereferences rely on Trailer having texts in every language.
    std::string limit = translate(language, "dcp_kind.limit",
                                  {{"kind", dcp_kind_texts(DcpKind::Trailer)->label},
                                   {"max", dcp_kind_texts(DcpKind::Trailer)->max}});
    EXPECT_EQ(
        too_large_text(trailer_by_authorization, 4'600'000'000),
        translate(language, "refusal.too_large_authorization", {{"kind", limit}, {"size", size}}));
    // A zero limit with the invitation flag still names the kind's fixed maximum.
    EXPECT_EQ(
        too_large_text(SizeLimit{0, DcpKind::Trailer, false}, 4'600'000'000),
        translate(language, "refusal.too_large_invitation", {{"kind", limit}, {"size", size}}));
    EXPECT_EQ(too_large_text(any, 4'600'000'000),
              translate(language, "refusal.too_large", {{"size", size}}));
  }
  LanguageScope french(Language::French);
  // The French form shows the comma decimal, "Go", a no-break space before the colon and a
  // typographic apostrophe.
  EXPECT_EQ(too_large_text(trailer_by_authorization, 4'600'000'000),
            "Ce DCP (4,6 Go) est trop lourd\u00a0: l’autorisation accepte des bandes-annonces "
            "(4 Go max).");
}

}  // namespace
}  // namespace reelhaul
