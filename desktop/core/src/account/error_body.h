// What a failed reply of the central service says: the ApiError of its status and its body's
// service code ("detail", a text or an object's "detail" or "code") and, for a refused code,
// its "attempts_left". Tested in this order: the named codes, then the statuses.
#pragma once

#include <cstdint>
#include <string_view>

#include "account/api_error.h"
#include "lib/json.h"

namespace reelhaul {

// The ApiError of a failed reply whose body is a JSON value (null when there was none); a
// code longer than kDetailMaxBytes is cut, as from a reply's text.
ApiError parse_error_body(std::uint16_t status, const Json& body);
// The same for a reply's text, which is scanned for its "detail" and "attempts_left" entries
// without building anything (scan_error_body, network/error_body.h, the one scan of every
// error body): the cost is the text's, whatever its shape, and a code longer than any real
// one is cut. A text that is not one JSON document maps by the status alone.
ApiError parse_error_reply(std::uint16_t status, std::string_view text);

}  // namespace reelhaul
