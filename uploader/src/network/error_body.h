// What a failed answer's body says, for every route of the engine and of the account client:
// its "detail" (the service's error code) and, for the central service's refused sign-in
// codes, its "attempts_left".
//
// The body's text is read with the strict pull reader and nothing of it is built: whatever
// its shape, the scan costs one bit per open array or object and the few bytes it keeps (a
// detail or code of at most kDetailMaxBytes). A body that is not one JSON document (malformed,
// invalid UTF-8, trailing bytes) says nothing. Keys repeated at the top level or inside the
// detail object count with their last value, as the central service's replies are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

// The longest detail or code kept whole. Service codes are short words ("no_access",
// "authorization_unavailable", "dcp_too_large_for_kind": 25 bytes at most), and a short
// sentence in their place still fits; anything longer is cut (cut_text: its first bytes and
// an ellipsis), so it equals no code.
inline constexpr std::size_t kDetailMaxBytes = 128;

struct ErrorBody {
  // How many times the body's object has a "detail" member.
  std::size_t details = 0;
  // The last "detail" value written as compact JSON, keys sorted (a string keeps its double
  // quotes), cut to kDetailMaxBytes; empty without one. A detail whose text is longer than
  // that is given by the first bytes of its compact form (keys then in their order).
  std::string detail;
  // The service code of the last "detail": the text itself, or for an object its "detail"
  // entry when it has one (whatever its type), else its "code" entry; empty unless that is a
  // text. Cut to kDetailMaxBytes.
  std::string code;
  // The top-level "attempts_left" when the key occurs, else the one inside the last detail
  // object: the low 32 bits of a non-negative integer, 0 for any other value; none when
  // neither occurs.
  std::optional<std::uint32_t> attempts_left;
};

ErrorBody scan_error_body(std::string_view body);

}  // namespace reelhaul
