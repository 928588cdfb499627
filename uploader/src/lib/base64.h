// Base64 in the standard alphabet with padding (RFC 4648, section 4).
//
// The decoder is strict on purpose: digests from outside must have exactly one spelling, so
// white space, a missing or surplus "=", a length that is not a multiple of four, characters
// outside the alphabet and a last symbol with non-zero leftover bits are all refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace reelhaul {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The bytes encoded by `text`, or an error naming the first problem found.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace reelhaul
