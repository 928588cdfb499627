// Short codes for content kinds and languages, as written in composition playlists and in
// package names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelhaul::dcp {

// The three-letter content-type code of a ContentKind text ("feature" -> "FTR"); an unknown
// kind gives its first three characters in capitals.
std::string content_kind_code(std::string_view content_kind);

// The content-type code that a package name carries in one of its "_"-separated fields
// ("MyFilm_FTR-1_F_EN-XX_51_2K" -> "FTR"), or nothing.
std::optional<std::string> kind_code_in_name(std::string_view name);

// A short language code ("fr" for "fr-FR", "fra", "French" or "Français"), or nothing for an
// empty or undetermined language.
std::optional<std::string> normalize_language(std::string_view text);

}  // namespace reelhaul::dcp
