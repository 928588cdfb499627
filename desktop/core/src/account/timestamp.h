// Reading the central service's timestamps, and the wall clock in Unix seconds.
#pragma once

#include <cstdint>
#include <optional>

#include "lib/json.h"

namespace reelhaul {

// A JSON number as Unix seconds (fractions truncated toward zero, saturating at the signed
// 64-bit range), or a JSON text "YYYY-MM-DDThh:mm:ss[.fraction][Z|z|+hh:mm|-hh:mm]" read at
// fixed byte positions without range tests (out-of-range fields roll over). None otherwise.
std::optional<std::int64_t> parse_timestamp(const Json& value);

// Whole seconds since 1970-01-01T00:00:00Z; 0 when the clock reads earlier.
std::int64_t unix_now();

// a + b, clamped to the signed 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace reelhaul
