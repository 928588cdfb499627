// E-mail addresses, service timestamps and the label of who sent an invitation.
#include <gtest/gtest.h>

#include <limits>

#include "account/account_records.h"
#include "account/email.h"
#include "account/timestamp.h"

namespace reelhaul {
namespace {

// Both ASCII and Unicode spaces are trimmed, but only ASCII letters are lowered: "É" keeps its
// case.
TEST(Email, NormalizeTrimsAndLowersAsciiOnly) {
  EXPECT_EQ(normalize_email("  Jane.DOE@Example.COM\t"), "jane.doe@example.com");
  EXPECT_EQ(normalize_email("\xC3\x89LOI@x.fr"), "\xC3\x89loi@x.fr");  // "É" keeps its case
  EXPECT_EQ(normalize_email("\xE2\x80\x83"
                            "a@b.c\xC2\xA0"),
            "a@b.c");  // Unicode spaces
}

TEST(Email, Validity) {
  const std::string local_64(64, 'a');
  // 314 'a' plus "@b.com" make exactly 320 bytes, the longest address accepted; the local part is
  // not held to 64 bytes.
  const std::string long_ok = std::string(320 - 6, 'a') + "@b.com";  // 320 bytes
  ASSERT_EQ(long_ok.size(), 320u);
  struct Case {
    std::string address;
    bool valid;
  };
  // An address needs one '@', a non-empty local part and a dotted domain with no empty label.
  // Spaces, quotes, commas, semicolons, angle brackets and non-ASCII bytes are refused, while '!',
  // '#', '\'' and '+' pass.
  const Case cases[] = {
      {"user@example.com", true},
      {"first+tag@example.co.uk", true},
      {"!#'@x.io", true},
      {long_ok, true},
      {long_ok + "m", false},  // 321 bytes
      {"userexample.com", false},
      {"@example.com", false},
      {"user@localhost", false},
      {"user@.example.com", false},
      {"user@example.com.", false},
      {"user@example..com", false},
      {"user@exa@mple.com", false},
      {"us er@example.com", false},
      {"us\"er@example.com", false},
      {"us,er@example.com", false},
      {"us;er@example.com", false},
      {"us<er@example.com", false},
      {"user@exam>ple.com", false},
      {"j\xC3\xB6rg@example.com", false},
      {"user@ex\xC3\xA4mple.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_email(c.address), c.valid) << c.address;
  }
}

// Wraps a text in Json, the form in which timestamps are parsed.
std::optional<std::int64_t> ts(const char* text) {
  return parse_timestamp(Json(text));
}

TEST(Timestamp, Texts) {
  EXPECT_EQ(ts("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(ts("1970-01-01 00:00:00"), 0);
  EXPECT_EQ(ts("  1970-01-01t00:00:00z "), 0);
  EXPECT_EQ(ts("1970-01-01T01:00:00+01:00"), 0);
  // The fraction is dropped, not rounded, and an offset of -00:30 puts UTC half an hour later, so
  // the result is 1800.
  EXPECT_EQ(ts("1970-01-01T00:00:00.999999-00:30"), 1800);
  EXPECT_EQ(ts("2000-03-01T00:00:00Z"), 951868800);
  EXPECT_EQ(ts("2024-02-29T12:34:56.5Z"), 1709210096);
  // Fields out of range carry over instead of failing: month 13 of 2024 is January 2025.
  EXPECT_EQ(ts("2024-13-01T00:00:00Z"), ts("2025-01-01T00:00:00Z"));
  EXPECT_EQ(ts("1969-12-31T23:59:59Z"), -1);
  // Year 0 is accepted and counted back on the Gregorian calendar.
  EXPECT_EQ(ts("0000-03-01T00:00:00Z"), -62162035200);
  EXPECT_EQ(ts("1970-+1-01T00:00:00Z"), ts("1970-01-01T00:00:00Z"));  // a signed field
  EXPECT_EQ(ts("1970-01-01T00:00:00+01:00trailing"), -3600);          // after the offset: ignored
  EXPECT_EQ(ts("1970-01-01T00:00:00+0100"), std::nullopt);            // offset without colon
  EXPECT_EQ(ts("1970-01-01T00:00"), std::nullopt);
  // Bare digits and a named zone are not accepted as text.
  EXPECT_EQ(ts("1700000000"), std::nullopt);
  EXPECT_EQ(ts("1970-01-01T00:00:00 UTC"), std::nullopt);
  EXPECT_EQ(ts("1970-0a-01T00:00:00Z"), std::nullopt);
  // Each field is read as a signed number, so month -1 of 1970 lands in November 1969 and second
  // -0 is zero.
  EXPECT_EQ(ts("1970--1-01T00:00:-0Z"), ts("1969-11-01T00:00:00Z"));
  EXPECT_EQ(ts("1970-01-01T00:00:0-Z"), std::nullopt);  // a lone trailing sign is not a field
  EXPECT_EQ(ts(""), std::nullopt);
}

TEST(Timestamp, NumbersAndOtherValues) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(parse_timestamp(Json(1700000000)), 1700000000);
  EXPECT_EQ(parse_timestamp(Json(-5)), -5);
  // Fractions are cut toward zero, and numbers past the 64-bit range clamp to its ends; null,
  // booleans, arrays and objects give no timestamp.
  EXPECT_EQ(parse_timestamp(Json(1.9)), 1);
  EXPECT_EQ(parse_timestamp(Json(-1.9)), -1);
  EXPECT_EQ(parse_timestamp(Json(std::numeric_limits<std::uint64_t>::max())), kMax);
  EXPECT_EQ(parse_timestamp(Json::parse("1e300")), kMax);
  EXPECT_EQ(parse_timestamp(Json::parse("-1e300")), kMin);
  EXPECT_EQ(parse_timestamp(Json::parse("99999999999999999999999")), kMax);
  EXPECT_EQ(parse_timestamp(Json(nullptr)), std::nullopt);
  EXPECT_EQ(parse_timestamp(Json(true)), std::nullopt);
  EXPECT_EQ(parse_timestamp(Json::array({1})), std::nullopt);
  EXPECT_EQ(parse_timestamp(Json::object()), std::nullopt);
}

// saturating_add clamps at the 64-bit limits instead of wrapping; the clock check only asks that
// unix_now is later than 1,700,000,000.
TEST(Timestamp, SaturatingAddAndClock) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturating_add(kMax, 840), kMax);
  EXPECT_EQ(saturating_add(kMin, -30), kMin);
  EXPECT_EQ(saturating_add(5, -7), -2);
  EXPECT_GT(unix_now(), 1700000000);
}

TEST(PersonLabel, FromTextOrObject) {
  // The label comes from invited_by. A string is used as is, even when empty. An object gives its
  // name when that is a string, even an empty one, and its email when the name is null. Other
  // values give nullopt.
  auto label = [](Json v) -> std::optional<std::string> {
    PendingMemberInvitation inv;
    inv.invited_by = std::move(v);
    // A view into the invitation, which ends here.
    const std::optional<std::string_view> l = person_label(inv);
    // The view is copied into a string before inv is destroyed.
    return l ? std::optional<std::string>(*l) : std::nullopt;
  };
  EXPECT_EQ(label("Ana"), "Ana");
  EXPECT_EQ(label(""), "");
  EXPECT_EQ(label(Json::parse(R"({"name":"Ana","email":"a@b.c"})")), "Ana");
  EXPECT_EQ(label(Json::parse(R"({"name":"","email":"a@b.c"})")), "");
  EXPECT_EQ(label(Json::parse(R"({"name":null,"email":"a@b.c"})")), "a@b.c");
  EXPECT_EQ(label(Json::parse(R"({"name":3})")), std::nullopt);
  EXPECT_EQ(label(Json(42)), std::nullopt);
  EXPECT_EQ(label(Json(nullptr)), std::nullopt);
}

}  // namespace
}  // namespace reelhaul
