// E-mail addresses as the account client handles them: trimmed, ASCII-lower-cased, and
// checked by a deliberately simple rule before anything is sent.
#pragma once

#include <string>
#include <string_view>

namespace reelhaul {

// Trims Unicode white space at both ends, then lower-cases ASCII capitals only.
std::string normalize_email(std::string_view text);

// At most 320 bytes; one '@' splitting a non-empty local part from a domain with at least
// one '.' and no empty label; only printable ASCII other than '"', ',', ';', '<', '>' and '@'.
bool is_valid_email(std::string_view text);

}  // namespace reelhaul
