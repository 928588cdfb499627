/*
 * Keeps the process-wide current language in an atomic and derives a language from two-letter
 * codes and POSIX locale names. system_language reads the environment through preferred_locale,
 * whose lookup is a parameter so that another source can be passed in.
 */
#include "i18n/language.h"

#include <atomic>
#include <cstdlib>

namespace reelhaul {
namespace {

// Holds the raw value set_current_language stores, unchecked; current_language maps it through
// shown_language. Relaxed order is used because no other data is published with it.
std::atomic<std::uint8_t> g_current_language{static_cast<std::uint8_t>(Language::English)};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

const char* lookup_environment(const char* name) {
  return std::getenv(name);
}

}  // namespace

Language current_language() {
  return shown_language(static_cast<Language>(g_current_language.load(std::memory_order_relaxed)));
}

void set_current_language(Language language) {
  g_current_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

Language language_from_code(std::string_view code) {
  // Matches kLanguageCodes exactly and case-sensitively; any other length gives None.
  if (code.size() != 2) return Language::None;
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (code == kLanguageCodes[i]) return static_cast<Language>(i);
  }
  return Language::None;
}

Language language_from_locale(std::string_view locale) {
  while (!locale.empty() && is_space(locale.front())) locale.remove_prefix(1);
  while (!locale.empty() && is_space(locale.back())) locale.remove_suffix(1);
  // " fr_CA.UTF-8 " is trimmed, cut at '_' to "fr", lower-cased and gives French; "C" and "POSIX"
  // have another length and give English.
  locale = locale.substr(0, locale.find_first_of("-_.@"));
  if (locale.size() != 2) return Language::English;  // no code is of another length
  char code[2];
  for (std::size_t i = 0; i < 2; ++i) {
    char c = locale[i];
    code[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  Language language = language_from_code(std::string_view(code, 2));
  return language == Language::None ? Language::English : language;
}

std::string_view preferred_locale(const char* (*lookup)(const char* name)) {
  // LANGUAGE is a list of preferences; its first non-empty entry is the preferred one.
  if (const char* list = lookup("LANGUAGE")) {
    // With LANGUAGE="::es:fr" the empty entries are skipped and "es" is returned; when every entry
    // is empty, the LC_ variables are tried.
    std::string_view rest(list);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) return entry;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookup(name);
    // A variable set to the empty text counts as unset.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

Language system_language() {
  std::string_view locale = preferred_locale(&lookup_environment);
  return locale.empty() ? Language::English : language_from_locale(locale);
}

}  // namespace reelhaul
