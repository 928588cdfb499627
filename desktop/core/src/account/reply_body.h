// Decoding a small JSON text of the account's into one JSON value: the account file, read
// back as leniently as the service's replies always were.
//
// Repeated keys are read leniently (a key repeated within one object keeps its last value),
// which is why this does not use the strict reader that refuses them. Nesting is still
// limited to the strict reader's depth, and nothing throws: a text that is not JSON simply has
// no value. A value built here costs many times its text, so this never reads what a peer
// sends: the service's replies are read straight into their records (record_reader.h).
#pragma once

#include <optional>
#include <string_view>

#include "lib/json.h"

namespace reelhaul {

// The whole text as one JSON value, or none when it is not JSON (malformed, invalid UTF-8,
// trailing bytes, or nested deeper than kJsonMaxDepth).
std::optional<Json> parse_reply_body(std::string_view text);

}  // namespace reelhaul
