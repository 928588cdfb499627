// Sentences for the refusal messages of the package checks and of the receiver's validation
// report. Those messages are fixed texts (English, a few French); they are recognised here by
// their wording, so the wording is part of the interface with the checks and the receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reelhaul {

// The translation of a recognised refusal message, with the path it names; any other message
// is returned unchanged.
std::string refusal_text(std::string_view message);

// For a hash-mismatch message ("DCP hash mismatch: <path> (sha1 <found> instead of
// <expected>)"): the file's name and both digests, or the file's name alone when the digests
// cannot be split off. Nothing for any other message.
std::optional<std::string> technical_refusal_text(std::string_view message);

// "<count> files ignored, not listed in the ASSETMAP: <names>": the first three package paths
// of the list, joined by ", ", then ", …" when `count` is larger than the number shown.
std::string ignored_files_text(std::span<const std::string> paths, std::uint64_t count);

}  // namespace reelhaul
