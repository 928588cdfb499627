/*
 * Builds the translation maps from the embedded JSON documents. language_catalog parses all four
 * once into a function-local static and returns references that stay valid for the rest of the
 * process.
 */
#include "i18n/catalog.h"

#include <array>
#include <nlohmann/json.hpp>

#include "i18n/catalog_documents.h"

namespace reelhaul {

Catalog parse_catalog(std::string_view document) {
  Catalog catalog;
  // Parsing without exceptions: a malformed document is "discarded", not thrown.
  nlohmann::json value = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return catalog;
  // One slot is reserved per member, including the non-string members skipped below.
  catalog.reserve(value.size());
  for (auto& [key, text] : value.items()) {
    if (text.is_string()) catalog.insert_or_assign(key, text.get_ref<const std::string&>());
  }
  return catalog;
}

std::string_view embedded_catalog_document(Language language) {
  auto index = static_cast<std::size_t>(shown_language(language));
  // The length ends the view, not the zero byte, and the index goes through shown_language before
  // it reaches the four-entry arrays.
  return {kCatalogDocumentStart[index], kCatalogDocumentLength[index]};
}

Catalog load_embedded_catalog(Language language) {
  return parse_catalog(embedded_catalog_document(language));
}

const Catalog& language_catalog(Language language) {
  // A function-local static is initialised exactly once, other threads waiting for it.
  static const std::array<Catalog, kLanguageCount> catalogs = [] {
    std::array<Catalog, kLanguageCount> built;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      built[i] = load_embedded_catalog(static_cast<Language>(i));
    }
    return built;
  }();
  return catalogs[static_cast<std::size_t>(shown_language(language))];
}

}  // namespace reelhaul
