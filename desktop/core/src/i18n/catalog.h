// The translation catalogs: one map from key to text per language, parsed from the built-in
// documents once, at the first lookup, and read-only afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "i18n/language.h"

namespace reelhaul {

// Hashes std::string and std::string_view alike, so that lookups need no copy of the key.
struct CatalogKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};

using Catalog = std::unordered_map<std::string, std::string, CatalogKeyHash, std::equal_to<>>;

// The members of the document's top-level object whose values are JSON strings. Members of
// any other type are skipped; a text that is not JSON, or whose value is not an object, gives
// an empty catalog. Never fails.
Catalog parse_catalog(std::string_view document);

// The built-in document of a language (0 to 3; any other value gives the English one).
std::string_view embedded_catalog_document(Language language);

// parse_catalog of the built-in document of a language.
Catalog load_embedded_catalog(Language language);

// The catalog of a language, 0 to 3 (any other value gives English). The first call in the
// process parses all four documents; concurrent first callers wait for that one parse.
const Catalog& language_catalog(Language language);

}  // namespace reelhaul
