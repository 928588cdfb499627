/*
 * Reads untrusted link text into a DeepLink without side effects. Small ASCII-only predicates
 * check each field byte by byte. `for_each_pair` splits a query into key/value pieces for both the
 * login and email readers. `parse_deep_link` trims the text and tries authorization, delivery,
 * sign-in and open links in that fixed order; the first match wins. Only a recognised link then
 * gets its optional email looked up.
 */
#include "workspace/deep_link.h"

#include "account/email.h"
#include "lib/unicode.h"

namespace reelhaul {

namespace {

constexpr std::string_view kScheme = "reelhaul://";

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_lower_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f');
}

std::optional<std::uint8_t> hex_value(char c) {
  if (is_ascii_digit(c)) return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// Accepts exactly 36 bytes with '-' at positions 8, 13, 18 and 23 and lower-case hex everywhere
// else, so upper-case input must be lower-cased before this check.
bool is_uuid_text(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_lower_hex(s[i])) return false;
  }
  return true;
}

// Accepts 1 to 128 bytes of ASCII letters, digits, '-' and '_'; an empty id is refused.
bool is_attempt_id(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    bool ok = is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_six_digits(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Calls `piece(key, value)` for every '&'-separated piece of `query` that holds a '=', in
// order, until it returns false.
template <class F>
void for_each_pair(std::string_view query, F&& piece) {
  // A piece without '=' is skipped, and everything after the first '=' is the value; for example,
  // "a=1&b&c=x=y" yields (a, "1") and then (c, "x=y").
  while (true) {
    auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    auto eq = item.find('=');
    if (eq != std::string_view::npos && !piece(item.substr(0, eq), item.substr(eq + 1))) return;
    if (amp == std::string_view::npos) return;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

std::optional<std::string> parse_resource_link(std::string_view text, std::string_view prefix) {
  // The query is cut off before the prefix test, so nothing after '?' can become part of the id.
  text = text.substr(0, text.find('?'));
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string_view id = text.substr(prefix.size());
  while (!id.empty() && id.back() == '/') id.remove_suffix(1);
  // Lower-casing can change a text's length, but never by more than a factor of three: a
  // longer id cannot turn into 36 bytes, so a huge hostile text is not case-mapped at all.
  if (id.size() > 36 * 3) return std::nullopt;
  // Only the short id is case-mapped; its result must still pass the strict UUID shape.
  std::string lower = to_lower(id);
  if (!is_uuid_text(lower)) return std::nullopt;
  return lower;
}

std::optional<LoginLink> parse_login_link(std::string_view text) {
  if (!text.starts_with(kScheme)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  if (!text.starts_with("login")) return std::nullopt;
  // Drops the 5 bytes of "login". The next byte must then be '/' or '?', so "loginx?..." is
  // refused.
  text.remove_prefix(5);
  if (text.starts_with('/')) text.remove_prefix(1);
  if (!text.starts_with('?')) return std::nullopt;
  text.remove_prefix(1);
  std::optional<std::string_view> attempt;
  std::optional<std::string_view> code;
  // A repeated key overwrites the earlier one, so the last "attempt" and "code" pairs count,
  // unlike "email", where the first counts.
  for_each_pair(text, [&](std::string_view key, std::string_view value) {
    if (key == "attempt") attempt = value;
    if (key == "code") code = value;
    return true;
  });
  // All four checks must pass; a missing pair and a malformed value give the same result.
  if (!attempt || !code || !is_attempt_id(*attempt) || !is_six_digits(*code)) return std::nullopt;
  return LoginLink{std::string(*attempt), std::string(*code)};
}

bool is_open_link(std::string_view text) {
  if (!text.starts_with(kScheme)) return false;
  text.remove_prefix(kScheme.size());
  std::string_view before_query = text.substr(0, text.find('?'));
  return before_query == "open" || before_query == "open/";
}

std::optional<std::string> decode_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // An escape needs two more bytes: "%4" at the end of the text gives none.
      if (text.size() - i < 3) return std::nullopt;
      // A base-16 byte value of two characters: two digits, or a '+' sign and one digit.
      char a = text[i + 1];
      char b = text[i + 2];
      auto low = hex_value(b);
      if (!low) return std::nullopt;
      std::uint8_t value = 0;
      // As an example, "%4f" gives 4*16+15 = 79, while "%+7" gives 7; hex digits may be either
      // case here.
      if (a == '+') {
        value = *low;
      } else if (auto high = hex_value(a)) {
        value = static_cast<std::uint8_t>(*high * 16 + *low);
      } else {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(value));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Escapes can build arbitrary bytes, so UTF-8 validity is checked only once the whole value is
  // decoded.
  if (!is_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> link_email(std::string_view text) {
  auto mark = text.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::optional<std::string_view> raw;
  for_each_pair(text.substr(mark + 1), [&](std::string_view key, std::string_view value) {
    // Returning false stops at the first "email" pair, so a bad first address is never replaced by
    // a later one.
    if (key != "email") return true;
    raw = value;
    return false;
  });
  if (!raw) return std::nullopt;
  auto decoded = decode_query_value(*raw);
  if (!decoded) return std::nullopt;
  std::string email = normalize_email(*decoded);
  if (!is_valid_email(email)) return std::nullopt;
  return email;
}

DeepLink parse_deep_link(std::string_view text) {
  text = trim_white_space(text);
  DeepLink link;
  // The authorization prefix is tried first, then delivery, then sign-in, then open; a text
  // matching several kinds takes the first.
  if (auto id = parse_resource_link(text, kAuthorizationLinkPrefix)) {
    link.kind = DeepLinkKind::Authorization;
    link.id = std::move(*id);
  } else if (auto id = parse_resource_link(text, kDeliveryLinkPrefix)) {
    link.kind = DeepLinkKind::Delivery;
    link.id = std::move(*id);
  } else if (auto login = parse_login_link(text)) {
    link.kind = DeepLinkKind::SignIn;
    link.login = std::move(*login);
  } else if (is_open_link(text)) {
    link.kind = DeepLinkKind::Open;
  } else {
    // An unrecognised link returns kind None with no email looked up.
    return link;
  }
  link.email = link_email(text);
  return link;
}

}  // namespace reelhaul
