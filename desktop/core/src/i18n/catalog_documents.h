// The four catalog documents as built into the program: UTF-8 JSON texts, indexed by language
// (0 French, 1 English, 2 Spanish, 3 German). The build generates their definition from the
// files in desktop/core/catalogs, which the page reads too.
#pragma once

#include <cstddef>

namespace reelhaul {

inline constexpr std::size_t kCatalogDocumentCount = 4;

// First byte of each document; each is followed by a zero byte that is not part of it.
extern const char* const kCatalogDocumentStart[kCatalogDocumentCount];
// Length of each document in bytes.
extern const std::size_t kCatalogDocumentLength[kCatalogDocumentCount];

}  // namespace reelhaul
