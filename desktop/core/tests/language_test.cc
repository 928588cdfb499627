/*
 * Checks the language module: each Language value's two-letter code and the way back, the reading
 * of a locale string, the choice of a locale from the environment, and the process-wide current
 * language, including reads made while another thread writes it. The current-language tests share
 * that one value: the first expects English because nothing has set it yet, and each test that
 * sets it puts English back at its end so that later tests start from the default.
 */
#include "i18n/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace reelhaul {
namespace {

TEST(Language, CodesAreIndexedByValue) {
  EXPECT_EQ(language_code(Language::French), "fr");
  EXPECT_EQ(language_code(Language::English), "en");
  EXPECT_EQ(language_code(Language::Spanish), "es");
  EXPECT_EQ(language_code(Language::German), "de");
  // None and a value past every language, such as 200, both give English's code rather than
  // failing.
  EXPECT_EQ(language_code(Language::None), "en");
  EXPECT_EQ(language_code(static_cast<Language>(200)), "en");
}

TEST(Language, CurrentLanguageStartsEnglishAndReadsOutOfRangeAsEnglish) {
  EXPECT_EQ(current_language(), Language::English);  // nothing set it yet in this process
  set_current_language(Language::German);
  EXPECT_EQ(current_language(), Language::German);
  set_current_language(Language::None);
  EXPECT_EQ(current_language(), Language::English);
  // A value outside the languages is accepted by the setter but still reads back as English.
  set_current_language(static_cast<Language>(255));
  EXPECT_EQ(current_language(), Language::English);
  set_current_language(Language::French);
  EXPECT_EQ(current_language(), Language::French);
  set_current_language(Language::English);
}

TEST(Language, FromCodeIsExactAndCaseSensitive) {
  // Only the four codes match, byte for byte: an upper-case code, a longer or shorter one, a
  // trailing space and a code followed by an embedded NUL (a two-byte string) all give None.
  const std::vector<std::pair<std::string, Language>> cases = {
      {"fr", Language::French},
      {"en", Language::English},
      {"es", Language::Spanish},
      {"de", Language::German},
      {"EN", Language::None},
      {"eng", Language::None},
      {"", Language::None},
      {"e", Language::None},
      {"pt", Language::None},
      {"fr ", Language::None},
      {std::string("f\0", 2), Language::None},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(language_from_code(code), expected) << "code \"" << code << "\"";
  }
}

TEST(Language, FromLocaleTrimsCutsLowersAndFallsBackToEnglish) {
  // The locale is trimmed, cut at '_', '-', '.' or '@', and lower-cased, and only a piece that is
  // then a known code counts: "fra_FR", "_fr" (an empty piece), "f r", C and POSIX all fall back
  // to English.
  const std::vector<std::pair<std::string, Language>> cases = {
      {"fr_FR.UTF-8", Language::French}, {"FR", Language::French},
      {" fr ", Language::French},        {"\tde-AT\n", Language::German},
      {"es@euro", Language::Spanish},    {"de.UTF-8", Language::German},
      {"Es_es", Language::Spanish},      {"pt_BR", Language::English},
      {"C", Language::English},          {"POSIX", Language::English},
      {"", Language::English},           {"English", Language::English},
      {"   ", Language::English},        {"_fr", Language::English},
      {"f r", Language::English},        {"fra_FR", Language::English},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(language_from_locale(locale), expected) << "locale \"" << locale << "\"";
  }
}

// fake_lookup is passed as a plain function pointer, which cannot capture, so it reaches the
// current case's variables through this global; it returns null for an unset name.
std::map<std::string, std::string>* g_env = nullptr;
const char* fake_lookup(const char* name) {
  auto it = g_env->find(name);
  return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(Language, PreferredLocaleFollowsTheEnvironmentOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // LANGUAGE wins with its first non-empty colon-separated entry ("::es:fr" gives es), then
  // LC_ALL, LC_MESSAGES and LANG in that order; empty values and a LANGUAGE of only colons are
  // skipped, and with nothing set the result is empty.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "es_ES"}}, "es_ES"},
      {{{"LANG", "de_DE"}, {"LC_MESSAGES", "es_ES"}, {"LC_ALL", "fr_FR"}}, "fr_FR"},
      {{{"LANGUAGE", "fr:en"}, {"LC_ALL", "de_DE"}}, "fr"},
      {{{"LANGUAGE", "::es:fr"}, {"LANG", "de_DE"}}, "es"},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "de_DE"}}, "de_DE"},
      {{{"LANGUAGE", ":::"}, {"LANG", "de_DE"}}, "de_DE"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env = c.env;
    g_env = &env;
    EXPECT_EQ(preferred_locale(&fake_lookup), c.expected) << "expected " << c.expected;
  }
  g_env = nullptr;
}

TEST(Language, SystemLanguageReadsTheProcessEnvironment) {
  // The variables are cleared first so that the environment the tests run in cannot decide the
  // results.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  EXPECT_EQ(system_language(), Language::English);
  setenv("LANG", "es_ES.UTF-8", 1);
  EXPECT_EQ(system_language(), Language::Spanish);
  setenv("LANGUAGE", "de_AT:fr", 1);
  EXPECT_EQ(system_language(), Language::German);
  // The first LANGUAGE entry decides even when it is unsupported: pt_BR gives English although
  // LANG still holds es_ES.
  setenv("LANGUAGE", "pt_BR", 1);
  EXPECT_EQ(system_language(), Language::English);
  unsetenv("LANGUAGE");
  unsetenv("LANG");
}

TEST(Language, ConcurrentReadersSeeOnlyValidLanguages) {
  std::thread writer([] {
    // i % 7 writes the values 0 to 6, past the four languages, so the reader checks that no value
    // outside them is ever read back.
    for (int i = 0; i < 10000; ++i) set_current_language(static_cast<Language>(i % 7));
  });
  std::thread reader([] {
    for (int i = 0; i < 10000; ++i) {
      auto v = static_cast<std::uint8_t>(current_language());
      ASSERT_LT(v, 4);
    }
  });
  writer.join();
  reader.join();
  set_current_language(Language::English);
}

}  // namespace
}  // namespace reelhaul
