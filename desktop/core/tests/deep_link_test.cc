// Reading "reelhaul://" links: the four kinds, the e-mail prefill and the percent decoder,
// with the hostile texts any web page could send.
#include "workspace/deep_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace reelhaul {
namespace {

// Expected ids are always this lower-case form, so an id written in capitals comes back
// lower-cased.
const std::string kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string kUpperUuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// none() is a default DeepLink, the result for every rejected text. Each other helper sets only
// the fields its kind uses and leaves the rest default, so the field-by-field checks below catch
// any stray value.
DeepLink none() {
  return {};
}
DeepLink delivery(std::string id, std::optional<std::string> email = std::nullopt) {
  return {.kind = DeepLinkKind::Delivery, .id = std::move(id), .email = std::move(email)};
}
DeepLink authorization(std::string id, std::optional<std::string> email = std::nullopt) {
  return {.kind = DeepLinkKind::Authorization, .id = std::move(id), .email = std::move(email)};
}
// The login pair holds the attempt first, then the code.
DeepLink sign_in(std::string attempt, std::string code,
                 std::optional<std::string> email = std::nullopt) {
  return {.kind = DeepLinkKind::SignIn,
          .login = {std::move(attempt), std::move(code)},
          .email = std::move(email)};
}
DeepLink open(std::optional<std::string> email = std::nullopt) {
  return {.kind = DeepLinkKind::Open, .email = std::move(email)};
}

// A sign-in link needs both a non-empty attempt and a code. The code is exactly six digits and is
// never percent-decoded. The attempt allows letters, digits, '_' and '-' but not '.'. The path may
// be "login" or "login/", and anything else, including a capital, "//" or '#', rejects the link.
TEST(DeepLink, EveryLinkTextGivesExactlyItsEffect) {
  // An open link accepts "open", "open/" or "open?". Any kind takes its e-mail prefill from the
  // first pair whose key is exactly "email" and that has an '=', split at that first '='. The
  // value is decoded, trimmed and lower-cased, then dropped unless it is a valid ASCII address,
  // even when a later pair would be valid; a bad prefill leaves the link itself intact.
  struct Case {
    std::string text;
    DeepLink expected;
  };
  // 128 characters is the longest attempt accepted; one more is rejected.
  const std::string attempt_128(128, 'a');
  // For ids, scheme and host must be lower case. Surrounding whitespace, including a no-break
  // space, is trimmed, and trailing slashes or a query after the id are ignored. The id itself
  // must be exactly 36 hex characters grouped 8-4-4-4-12, so a missing or extra character, a
  // misplaced dash, a percent escape, a non-hex letter or a path after the id all give none.
  const Case cases[] = {
      // Delivery and authorization links.
      {.text = "reelhaul://delivery/" + kUuid, .expected = delivery(kUuid)},
      {.text = "reelhaul://delivery/" + kUpperUuid + "//", .expected = delivery(kUuid)},
      {.text = "reelhaul://delivery/" + kUuid + "?film=x&y", .expected = delivery(kUuid)},
      {.text = "reelhaul://delivery/" + kUuid + "/?", .expected = delivery(kUuid)},
      {.text = "  \t\xC2\xA0reelhaul://delivery/" + kUuid + "\n", .expected = delivery(kUuid)},
      {.text = "reelhaul://delivery/" + kUuid.substr(1), .expected = none()},
      {.text = "reelhaul://delivery/" + kUuid + "0", .expected = none()},
      {.text = "reelhaul://delivery/" + kUuid + "/x", .expected = none()},
      {.text = "reelhaul://delivery//" + kUuid, .expected = none()},
      {.text = "reelhaul://Delivery/" + kUuid, .expected = none()},
      {.text = "REELHAUL://delivery/" + kUuid, .expected = none()},
      {.text = "Reelhaul://open", .expected = none()},
      {.text = "https://delivery/" + kUuid, .expected = none()},
      {.text = "reelhaul:/delivery/" + kUuid, .expected = none()},
      {.text = "reelhaul://delivery/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg", .expected = none()},
      {.text = "reelhaul://delivery/0f1e2d3c4b5a-6978-8796-a5b4c3d2e1f0-", .expected = none()},
      {.text = "reelhaul://delivery/0f1e2d3c%2D4b5a-6978-8796-a5b4c3d2e1f0", .expected = none()},
      {.text = "reelhaul://authorization/" + kUpperUuid, .expected = authorization(kUuid)},
      {.text = "reelhaul://authorization/" + kUuid + "?email=a%40b.co",
       .expected = authorization(kUuid, "a@b.co")},
      {.text = "reelhaul://delivery/" + kUuid + "?email=Jo%40Example.com",
       .expected = delivery(kUuid, "jo@example.com")},
      // A Kelvin sign lower-cases to "k", never to a hexadecimal digit.
      {.text = "reelhaul://delivery/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f\xE2\x84\xAA",
       .expected = none()},
      // Sign-in links: values as written, both needed, the last of a repeated key wins.
      {.text = "reelhaul://login?attempt=att_1-X&code=123456",
       .expected = sign_in("att_1-X", "123456")},
      {.text = "reelhaul://login/?code=000001&attempt=a", .expected = sign_in("a", "000001")},
      {.text = "reelhaul://login?code=111111&attempt=a&code=222222",
       .expected = sign_in("a", "222222")},
      {.text = "reelhaul://login?attempt=a&code=123456&email=x%40y.io",
       .expected = sign_in("a", "123456", "x@y.io")},
      {.text = "reelhaul://login?attempt=a&&junk&code=123456", .expected = sign_in("a", "123456")},
      {.text = "reelhaul://login?attempt=" + attempt_128 + "&code=123456",
       .expected = sign_in(attempt_128, "123456")},
      {.text = "reelhaul://login?attempt=" + attempt_128 + "a&code=123456", .expected = none()},
      {.text = "reelhaul://login?attempt=&code=123456", .expected = none()},
      {.text = "reelhaul://login?attempt=a&code=12345", .expected = none()},
      {.text = "reelhaul://login?attempt=a&code=1234567", .expected = none()},
      {.text = "reelhaul://login?attempt=a&code=12345a", .expected = none()},
      {.text = "reelhaul://login?attempt=a&code=%31%32%33%34%35%36", .expected = none()},
      {.text = "reelhaul://login?attempt=a.b&code=123456", .expected = none()},
      {.text = "reelhaul://login?attempt=a", .expected = none()},
      {.text = "reelhaul://login?code=123456", .expected = none()},
      {.text = "reelhaul://login//?attempt=a&code=123456", .expected = none()},
      {.text = "reelhaul://login#?attempt=a&code=123456", .expected = none()},
      {.text = "reelhaul://loginx?attempt=a&code=123456", .expected = none()},
      {.text = "reelhaul://Login?attempt=a&code=123456", .expected = none()},
      // Open links and the e-mail prefill (only the first "email" pair counts).
      {.text = "reelhaul://open", .expected = open()},
      {.text = "reelhaul://open/", .expected = open()},
      {.text = "reelhaul://open?", .expected = open()},
      {.text = "reelhaul://open//", .expected = none()},
      {.text = "reelhaul://opens", .expected = none()},
      {.text = "reelhaul://open/x?email=a%40b.co", .expected = none()},
      {.text = "reelhaul://open?email=+JANE.Doe%40Example.COM",
       .expected = open("jane.doe@example.com")},
      {.text = "reelhaul://open/?x=1&email&email=a%40b.co", .expected = open("a@b.co")},
      {.text = "reelhaul://open?email=a@b.co&email=c%40d.co", .expected = open("a@b.co")},
      {.text = "reelhaul://open?email=bad&email=c%40d.co", .expected = open()},
      {.text = "reelhaul://open?email=a%4", .expected = open()},
      {.text = "reelhaul://open?email=a%40b.co%4", .expected = open()},
      {.text = "reelhaul://open?email=a%40b.co%", .expected = open()},
      {.text = "reelhaul://open?email=a%zzb.co", .expected = open()},
      {.text = "reelhaul://open?email=a%+40b.co", .expected = open()},  // "%+4" is byte 4
      {.text = "reelhaul://open?email=a%+Ab.co", .expected = open()},   // byte 10
      {.text = "reelhaul://open?email=a%40b.co%00", .expected = open()},
      {.text = "reelhaul://open?email=a%40b.co%C3", .expected = open()},  // not UTF-8 once decoded
      {.text = "reelhaul://open?email=j%C3%B6rg%40b.co", .expected = open()},  // UTF-8, not ASCII
      {.text = "reelhaul://open?email=a%40b.co+", .expected = open("a@b.co")},
      {.text = "reelhaul://open?EMAIL=a%40b.co", .expected = open()},
      {.text = "reelhaul://open?email==a%40b.co", .expected = open("=a@b.co")},
      {.text = "reelhaul://other?email=a%40b.co", .expected = none()},
      // Other hostile texts.
      {.text = "", .expected = none()},
      {.text = "reelhaul://", .expected = none()},
      {.text = std::string("reelhaul://delivery/") + '\0' + kUuid, .expected = none()},
      {.text = std::string("reelhaul://open\0", 16), .expected = none()},
      {.text = "reelhaul://delivery/" + std::string(1 << 20, 'a'), .expected = none()},
      {.text = "reelhaul://delivery/" + std::string(200, '\xE2'), .expected = none()},
      {.text = "reelhaul://open?email=" + std::string(1 << 20, '%'), .expected = open()},
      {.text = "reelhaul://delivery/\xFF\xFE" + kUuid, .expected = none()},
      {.text = "file:///etc/passwd", .expected = none()},
      {.text = "javascript:alert(1)", .expected = none()},
  };
  // The closing cases, with an embedded NUL, a megabyte of 'a' or '%', invalid UTF-8 and other
  // schemes, all end as none, or as a plain open link when only the prefill is bad.
  for (const auto& c : cases) {
    // The megabyte inputs are cut to 200 bytes so a failure trace stays readable.
    SCOPED_TRACE(c.text.size() > 200 ? c.text.substr(0, 200) + "..." : c.text);
    DeepLink got = parse_deep_link(c.text);
    // Comparing each field on its own names the one that differs.
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.id, c.expected.id);
    EXPECT_EQ(got.login, c.expected.login);
    EXPECT_EQ(got.email, c.expected.email);
  }
}

// '+' becomes a space, and each '%' needs two characters read as a hex number in which a leading
// '+' is allowed as a sign. So "%+9" is byte 9, while "%-1", "%++1" and "% 1" fail. The decoded
// bytes must be valid UTF-8, which rejects a lone "%C3", the overlong "%C0%80" and a raw 0xFF
// byte.
TEST(DeepLink, QueryValueDecoding) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  // An empty value decodes to an empty string, not to nullopt, and "%00" is kept as a NUL byte;
  // only a later check, such as the e-mail's, turns such a value away.
  const Case cases[] = {
      {.text = "", .decoded = ""},
      {.text = "a+b", .decoded = "a b"},
      {.text = "%41%62%7e%7E", .decoded = "Ab~~"},
      {.text = "%2B", .decoded = "+"},
      {.text = "%+9", .decoded = "\x09"},
      {.text = "%+f", .decoded = "\x0f"},
      {.text = "%00", .decoded = std::string(1, '\0')},
      {.text = "%C3%A9", .decoded = "\xC3\xA9"},
      {.text = "\xC3\xA9", .decoded = "\xC3\xA9"},
      {.text = "%", .decoded = std::nullopt},
      {.text = "%4", .decoded = std::nullopt},
      {.text = "%+", .decoded = std::nullopt},
      {.text = "%zz", .decoded = std::nullopt},
      {.text = "%4g", .decoded = std::nullopt},
      {.text = "%-1", .decoded = std::nullopt},
      {.text = "%++1", .decoded = std::nullopt},
      {.text = "% 1", .decoded = std::nullopt},
      {.text = "%\xC3\xA9", .decoded = std::nullopt},
      {.text = "%C3", .decoded = std::nullopt},
      {.text = "%C0%80", .decoded = std::nullopt},  // overlong NUL
      {.text = "\xFF", .decoded = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_query_value(c.text), c.decoded);
  }
}

}  // namespace
}  // namespace reelhaul
