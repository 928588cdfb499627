/*
 * Sets a language while the scope lives; on destruction English returns, not whatever language was
 * current before.
 */
#include "support/language_scope.h"

namespace reelhaul::testing {

LanguageScope::LanguageScope(Language language) {
  set_current_language(language);
}

LanguageScope::~LanguageScope() {
  set_current_language(Language::English);
}

}  // namespace reelhaul::testing
