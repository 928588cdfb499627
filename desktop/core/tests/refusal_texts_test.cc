#include "text/refusal_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "support/language_scope.h"

namespace reelhaul {
namespace {

using testing::kAllLanguages;
using testing::LanguageScope;

TEST(RefusalText, RecognisesEveryPrefixAndKeepsThePath) {
  struct Case {
    std::string message;
    const char* key;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"DCP hash mismatch: reels/r1.mxf (sha1 AAA instead of BBB)", "refusal.hash_mismatch",
       "reels/r1.mxf (sha1 AAA instead of BBB)"},
      {"DCP size mismatch: a/b.mxf", "refusal.size_mismatch", "a/b.mxf"},
      {"Uploaded file size mismatch: video.mxf", "refusal.uploaded_size_mismatch", "video.mxf"},
      {"Missing DCP file: sub/x.xml", "refusal.missing_file", "sub/x.xml"},
      {"Fichier manquant : sub/x.xml", "refusal.missing_file", "sub/x.xml"},
      {"Missing PKL hash: a.mxf", "refusal.missing_hash", "a.mxf"},
      {"Invalid VOLINDEX: VOLINDEX.xml", "refusal.invalid_volindex", "VOLINDEX.xml"},
      {"Invalid VOLINDEX: ", "refusal.invalid_volindex", ""},
      {"No VOLINDEX next to ASSETMAP.xml", "refusal.no_volindex", "ASSETMAP.xml"},
      // The first prefix wins, and the rest is taken unchanged.
      {"DCP hash mismatch: Missing DCP file: x", "refusal.hash_mismatch", "Missing DCP file: x"},
      {"Missing DCP file:  spaced ", "refusal.missing_file", " spaced "},
  };
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    for (const Case& c : cases) {
      EXPECT_EQ(refusal_text(c.message), translate(language, c.key, {{"path", c.path}}))
          << c.message;
    }
  }
  EXPECT_EQ(refusal_text("Missing DCP file: sub/x.xml"), "Missing file: sub/x.xml");
  LanguageScope french(Language::French);
  EXPECT_EQ(refusal_text("Missing DCP file: sub/x.xml"), "Fichier manquant\u00a0: sub/x.xml");
}

TEST(RefusalText, RecognisesWholeMessagesExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {"Invalid PKL hash", "refusal.invalid_hash"},
      {"VOLINDEX must have Index 1", "refusal.volindex_index"},
      {"No PKL declared in ASSETMAP", "refusal.no_pkl"},
      {"Unsupported PKL hash algorithm", "refusal.unsupported_hash"},
      {"No ASSETMAP or ASSETMAP.xml found", "refusal.no_assetmap"},
      {"Aucun ASSETMAP ou ASSETMAP.xml trouv\u00e9.", "refusal.no_assetmap"},
  };
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    for (const auto& [message, key] : cases) {
      EXPECT_EQ(refusal_text(message), translate(language, key)) << message;
    }
  }
  EXPECT_EQ(refusal_text("No PKL declared in ASSETMAP"), "The ASSETMAP declares no PKL.");
}

TEST(RefusalText, LeavesEveryOtherMessageUnchanged) {
  LanguageScope scope(Language::German);
  for (const char* message :
       {"Invalid PKL hash.", "invalid PKL hash", " Invalid PKL hash", "Taille incorrecte : a.mxf",
        "ASSETMAP illisible : boom", "dcp_too_large_for_kind", "", "Missing DCP file:x",
        "Aucun ASSETMAP ou ASSETMAP.xml trouve.", "Fichier manquant\u00a0: a",
        "The receiver's own wording"}) {
    EXPECT_EQ(refusal_text(message), message);
  }
}

TEST(TechnicalRefusalText, SplitsTheFileAndTheDigests) {
  struct Case {
    std::string message;
    std::optional<std::vector<std::pair<std::string, std::string>>> args;  // nullopt: nothing
    const char* key;
  };
  const std::vector<Case> cases = {
      {"DCP hash mismatch: reels/r1.mxf (sha1 AAA instead of BBB)",
       {{{"file", "r1.mxf"}, {"actual", "AAA"}, {"expected", "BBB"}}},
       "refusal.technical"},
      {"DCP hash mismatch: r1.mxf (sha1 AAA instead of BBB)",
       {{{"file", "r1.mxf"}, {"actual", "AAA"}, {"expected", "BBB"}}},
       "refusal.technical"},
      // A file name that holds " (sha1 " itself: cut at the last occurrence.
      {"DCP hash mismatch: d/odd (sha1 name.mxf (sha1 AAA instead of BBB)",
       {{{"file", "odd (sha1 name.mxf"}, {"actual", "AAA"}, {"expected", "BBB"}}},
       "refusal.technical"},
      // The digests split at the first " instead of ".
      {"DCP hash mismatch: a/b (sha1 A instead of B instead of C)",
       {{{"file", "b"}, {"actual", "A"}, {"expected", "B instead of C"}}},
       "refusal.technical"},
      {"DCP hash mismatch: a/b.mxf", {{{"file", "b.mxf"}}}, "refusal.technical_file"},
      {"DCP hash mismatch: a/b.mxf (sha1 AAA)", {{{"file", "b.mxf"}}}, "refusal.technical_file"},
      {"DCP hash mismatch: a/b.mxf (sha1 AAA instead of BBB",
       {{{"file", "b.mxf (sha1 AAA instead of BBB"}}},
       "refusal.technical_file"},
      {"DCP hash mismatch: a/b.mxf)", {{{"file", "b.mxf)"}}}, "refusal.technical_file"},
      {"DCP hash mismatch: dir/", {{{"file", ""}}}, "refusal.technical_file"},
      {"DCP hash mismatch: ", {{{"file", ""}}}, "refusal.technical_file"},
      {"DCP size mismatch: a/b.mxf", std::nullopt, nullptr},
      {"Invalid PKL hash", std::nullopt, nullptr},
      {"dcp hash mismatch: a (sha1 A instead of B)", std::nullopt, nullptr},
  };
  for (Language language : kAllLanguages) {
    LanguageScope scope(language);
    for (const Case& c : cases) {
      std::optional<std::string> text = technical_refusal_text(c.message);
      if (!c.args) {
        EXPECT_FALSE(text.has_value()) << c.message;
        continue;
      }
      std::vector<TextArg> args;
      for (const auto& [name, value] : *c.args) args.emplace_back(name, value);
      ASSERT_TRUE(text.has_value()) << c.message;
      EXPECT_EQ(*text, translate(language, c.key, args)) << c.message;
    }
  }
  EXPECT_EQ(technical_refusal_text("DCP hash mismatch: reels/r1.mxf (sha1 AAA instead of BBB)"),
            "File r1.mxf: SHA-1 AAA instead of BBB");
}

TEST(IgnoredFilesText, ShowsThreePathsAndMarksTheRest) {
  const std::vector<std::string> three = {"extra/a.txt", "b.txt", "c.txt"};
  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  struct Case {
    std::vector<std::string> paths;
    std::uint64_t count;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {three, 3, "3 files ignored, not listed in the ASSETMAP: extra/a.txt, b.txt, c.txt"},
      {three, 20,
       "20 files ignored, not listed in the ASSETMAP: extra/a.txt, b.txt, c.txt, \u2026"},
      {five, 5, "5 files ignored, not listed in the ASSETMAP: a, b, c, \u2026"},
      {{"only/one.bin"}, 1, "1 file ignored, not listed in the ASSETMAP: only/one.bin"},
      {{"x", "y"}, 2, "2 files ignored, not listed in the ASSETMAP: x, y"},
      {{"x"}, 2, "2 files ignored, not listed in the ASSETMAP: x, \u2026"},
      {{}, 0, "0 files ignored, not listed in the ASSETMAP: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ignored_files_text(c.paths, c.count), c.expected);
  }
  LanguageScope french(Language::French);
  EXPECT_EQ(ignored_files_text(three, 1),
            "1 fichier ignoré, absent de l’ASSETMAP\u00a0: extra/a.txt, b.txt, c.txt");
  EXPECT_EQ(ignored_files_text(five, 7),
            "7 fichiers ignorés, absents de l’ASSETMAP\u00a0: a, b, c, \u2026");
}

}  // namespace
}  // namespace reelhaul
