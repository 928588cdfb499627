/*
 * Turns the service's timestamps, JSON numbers or date texts, into Unix seconds. parse_timestamp
 * dispatches on the JSON type, and texts go through parse_text, which reads fixed-position fields,
 * drops any fraction, applies the zone offset and converts the civil date to a day count.
 */
#include "account/timestamp.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "account/text_filters.h"
#include "lib/unicode.h"

namespace reelhaul {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A field of digits only, or one '+'/'-' followed by digits. Fields are at most a few bytes.
std::optional<std::int64_t> read_field(std::string_view f) {
  if (f.empty()) return std::nullopt;
  std::int64_t sign = 1;
  if (f[0] == '+' || f[0] == '-') {
    sign = f[0] == '-' ? -1 : 1;
    f.remove_prefix(1);
    if (f.empty()) return std::nullopt;
  }
  // Callers pass at most four bytes, so v stays below 10000 and cannot overflow.
  std::int64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return sign * v;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, and this step makes it round toward minus infinity:
  // floor_div(-1, 400) is -1 rather than 0, which keeps yoe within 0 to 399 for years before 0.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::optional<std::int64_t> parse_text(std::string_view text) {
  const std::string_view s = trim_white_space(text);
  if (s.size() < 19) return std::nullopt;
  // Fields sit at fixed byte offsets, and the separator bytes at 4, 7, 10, 13 and 16 are not
  // examined.
  const auto year = read_field(s.substr(0, 4));
  const auto month = read_field(s.substr(5, 2));
  const auto day = read_field(s.substr(8, 2));
  const auto hour = read_field(s.substr(11, 2));
  const auto minute = read_field(s.substr(14, 2));
  const auto second = read_field(s.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  const std::string_view rest = strip_leading_number(s.substr(19));
  std::int64_t offset = 0;
  if (rest.empty() || rest == "Z" || rest == "z") {
    offset = 0;
  } else if (rest[0] == '+' || rest[0] == '-') {
    if (rest.size() < 6) return std::nullopt;
    const auto oh = read_field(rest.substr(1, 2));
    const auto om = read_field(rest.substr(4, 2));
    if (!oh || !om) return std::nullopt;
    const std::int64_t sign = rest[0] == '+' ? 1 : -1;
    // The offset is subtracted at the end, so 12:00:00+02:00 becomes 10:00:00 UTC.
    offset = sign * (*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }

  // Days from the civil date on 400-year eras; every field is at most four characters, so
  // none of these products can overflow.
  const std::int64_t y = *month < 3 ? *year - 1 : *year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  // March is month 0 of the shifted year and January is month 10, so the leap day falls at the
  // year's end; (153*mp+2)/5 counts the days of the months before.
  const std::int64_t mp = (*month + 9) - 12 * ((*month + 9) / 12);
  const std::int64_t days =
      era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5 + *day;
  // For 1970-01-01 the day count is 719469, and 719469 times 86400 equals the subtracted constant,
  // so the epoch gives 0.
  return days * 86400 - 62162121600 + *hour * 3600 + *minute * 60 + *second - offset;
}

}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // Overflow can only happen when a and b share a sign, so the sign of b tells which bound was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::optional<std::int64_t> parse_timestamp(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      const double d = std::trunc(value.get<double>());
      if (std::isnan(d)) return std::nullopt;
      // 2^63 is exactly representable; anything at or above it saturates.
      if (d >= 9223372036854775808.0) return kMax;
      // -2^63 itself is representable and goes on to the cast; the infinities land on one bound or
      // the other.
      if (d < -9223372036854775808.0) return kMin;
      return static_cast<std::int64_t>(d);
    }
    case Json::value_t::string:
      return parse_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

}  // namespace reelhaul
