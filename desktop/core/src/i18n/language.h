// The user's language: one byte shared by every text builder of the process.
#pragma once

#include <cstdint>
#include <string_view>

namespace reelhaul {

// One byte. The values 0 to 3 name the four languages that have a catalog; 4 says "no language"
// where a byte must be able to say so (a code that names none, an account without a chosen
// language). Any value above 3 read as the language to show is taken as English.
enum class Language : std::uint8_t { French = 0, English = 1, Spanish = 2, German = 3, None = 4 };

inline constexpr std::size_t kLanguageCount = 4;

// The two-letter codes, indexed by the language's value.
inline constexpr std::string_view kLanguageCodes[kLanguageCount] = {"fr", "en", "es", "de"};

// The language itself for 0 to 3, English for any other value.
constexpr Language shown_language(Language language) {
  return static_cast<std::uint8_t>(language) < kLanguageCount ? language : Language::English;
}

// "fr", "en", "es" or "de"; the English code for any value above 3.
constexpr std::string_view language_code(Language language) {
  return kLanguageCodes[static_cast<std::uint8_t>(shown_language(language))];
}

// The process-wide language, English until the workspace sets it. Relaxed atomic byte: a text
// built on another thread while the language changes may come out in the previous language.
// The value returned is always 0 to 3 (anything stored above 3 reads as English).
Language current_language();
// Stores the byte as given; only the desktop workspace calls this.
void set_current_language(Language language);

// Exactly "fr", "en", "es" or "de" (case-sensitive) give that language; anything else gives None.
Language language_from_code(std::string_view code);

// A locale such as "fr_FR.UTF-8", "de-AT" or " FR ": trimmed, cut at the first "-", "_", "." or
// "@", lowered in ASCII, then read as a code; English when it names no language. Never None.
Language language_from_locale(std::string_view locale);

// The user's first preferred locale from the environment (the colon-separated list of LANGUAGE,
// then LC_ALL, LC_MESSAGES and LANG), read as a locale; English when none is set.
Language system_language();

// The locale that system_language reads, or an empty text. `lookup` returns an environment
// variable's value or nullptr; exposed so that the order can be tested without the process
// environment.
std::string_view preferred_locale(const char* (*lookup)(const char* name));

}  // namespace reelhaul
