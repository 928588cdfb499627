// Test helpers for texts: the four languages, and a scope that sets the current language and
// puts English back when it ends.
#pragma once

#include "i18n/language.h"

namespace reelhaul::testing {

inline constexpr Language kAllLanguages[] = {Language::French, Language::English, Language::Spanish,
                                             Language::German};

class LanguageScope {
 public:
  explicit LanguageScope(Language language);
  ~LanguageScope();
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;
};

}  // namespace reelhaul::testing
