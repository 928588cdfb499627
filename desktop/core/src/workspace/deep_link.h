// Reading the program's own "reelhaul://" links, which any web page or e-mail can hand to the
// desktop, so every byte of them is hostile input. These functions are pure: they read a
// link text and say what it asks for, or nothing; what a link then does to the workspace is
// `open_deep_link` (workspace/open_deep_link.h).
//
// Four kinds, with the scheme and the fixed words compared byte for byte:
// - "reelhaul://authorization/<uuid>" and "reelhaul://delivery/<uuid>": the id in any letter
//   case, any number of trailing '/', the query ignored; never percent-decoded;
// - "reelhaul://login[/]?attempt=<id>&code=<six digits>": values taken as written;
// - "reelhaul://open" or "reelhaul://open/", nothing else before the first '?'.
// Any of them may carry an "email" query pair; only the first one counts.
// Nothing here can fail: a malformed link gives none (and so does nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

inline constexpr std::string_view kAuthorizationLinkPrefix = "reelhaul://authorization/";
inline constexpr std::string_view kDeliveryLinkPrefix = "reelhaul://delivery/";

// The lower-case UUID text that follows `prefix` (one of the two prefixes above), or none.
[[nodiscard]] std::optional<std::string> parse_resource_link(std::string_view text,
                                                             std::string_view prefix);

struct LoginLink {
  std::string attempt_id;  // 1 to 128 of ASCII letters, digits, '-' and '_'
  std::string code;        // six ASCII digits
  bool operator==(const LoginLink&) const = default;
};
// The attempt and code of a sign-in link, or none.
[[nodiscard]] std::optional<LoginLink> parse_login_link(std::string_view text);

// True for "reelhaul://open" or "reelhaul://open/" followed by nothing or by a query.
[[nodiscard]] bool is_open_link(std::string_view text);

// A query value with '+' read as a space and "%XX" escapes decoded ("%+X" too, giving the
// value of the one digit X); none when an escape is malformed or the result is not UTF-8.
[[nodiscard]] std::optional<std::string> decode_query_value(std::string_view text);

// The address of the link's first "email" query pair: decoded, normalised and valid, or none.
// Later "email" pairs are never looked at, even when the first one is unusable.
[[nodiscard]] std::optional<std::string> link_email(std::string_view text);

enum class DeepLinkKind : std::uint8_t {
  None = 0,
  Authorization = 1,
  Delivery = 2,
  SignIn = 3,
  Open = 4
};

// What one link text asks for, after its surrounding Unicode white space is removed.
struct DeepLink {
  DeepLinkKind kind = DeepLinkKind::None;
  std::string id;                    // Authorization and Delivery
  LoginLink login;                   // SignIn
  std::optional<std::string> email;  // any kind but None: the prefill address, if usable
  bool operator==(const DeepLink&) const = default;
};
[[nodiscard]] DeepLink parse_deep_link(std::string_view text);

}  // namespace reelhaul
