// Decoding the body of a central-service reply into a JSON value.
//
// The account API's replies are read leniently as to repeated keys (a key repeated within
// one object keeps its last value, as the records' reading rules expect), which is why this
// does not use the strict reader that refuses them. Nesting is still limited to the strict
// reader's depth, and nothing throws: a body that is not JSON simply has no value.
#pragma once

#include <optional>
#include <string_view>

#include "lib/json.h"

namespace reelhaul {

// The whole text as one JSON value, or none when it is not JSON (malformed, invalid UTF-8,
// trailing bytes, or nested deeper than kJsonMaxDepth).
std::optional<Json> parse_reply_body(std::string_view text);

}  // namespace reelhaul
