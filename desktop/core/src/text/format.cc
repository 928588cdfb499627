#include "text/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "i18n/translate.h"
#include "lib/unicode.h"

namespace reelhaul {

namespace {

// 128 bits hold the products and sums of 64-bit counts below without wrapping.
__extension__ typedef unsigned __int128 Wide;

std::string decimal_digits(std::uint64_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return std::string(digits, end);
}

// Two digits at least: "05".
std::string two_digits(std::uint64_t n) {
  std::string s = decimal_digits(n);
  if (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

struct UnitStep {
  double divisor;
  unsigned decimals;
  std::string_view key;
};

std::string sized(std::uint64_t bytes, Language language, const std::array<UnitStep, 3>& steps) {
  // Tried from the largest unit down; the thresholds are the divisors themselves.
  for (const UnitStep& step : steps) {
    if (static_cast<double>(bytes) >= step.divisor) {
      std::string value = format_grouped_decimal(static_cast<double>(bytes) / step.divisor,
                                                 step.decimals, language);
      return translate(language, "unit.size",
                       {{"value", value}, {"unit", translate(language, step.key)}});
    }
  }
  return translate(language, "unit.size",
                   {{"value", decimal_digits(bytes)}, {"unit", translate(language, "unit.bytes")}});
}

}  // namespace

std::string unit_size_text(std::string_view number, std::string_view unit_key) {
  return translate_current("unit.size", {{"value", number}, {"unit", translate_current(unit_key)}});
}

std::string format_size(std::uint64_t bytes) {
  static constexpr std::array<UnitStep, 3> kSteps = {
      UnitStep{1e9, 2, "unit.gb"}, UnitStep{1e6, 1, "unit.mb"}, UnitStep{1e3, 1, "unit.kb"}};
  return sized(bytes, current_language(), kSteps);
}

std::string format_size_short(std::uint64_t bytes, Language language) {
  static constexpr std::array<UnitStep, 3> kSteps = {
      UnitStep{1e9, 1, "unit.gb"}, UnitStep{1e6, 0, "unit.mb"}, UnitStep{1e3, 0, "unit.kb"}};
  return sized(bytes, language, kSteps);
}

std::string format_size_short(std::uint64_t bytes) {
  return format_size_short(bytes, current_language());
}

std::optional<std::string> format_rate(double bytes_per_second) {
  if (!std::isfinite(bytes_per_second)) return std::nullopt;
  return translate_current("unit.rate",
                           {{"value", format_grouped_decimal(bytes_per_second / 1e6, 1)}});
}

std::string format_sending_progress(std::uint64_t files_done, std::uint64_t file_count,
                                    std::uint64_t sent_bytes, std::uint64_t total_bytes) {
  return translate_current(
      "transfer.sending",
      {{"done", format_count(files_done)},
       {"count", format_count(file_count)},
       {"sent", format_grouped_decimal(static_cast<double>(sent_bytes) / 1e9, 2)},
       {"total", format_grouped_decimal(static_cast<double>(total_bytes) / 1e9, 2)}});
}

std::string format_date(std::int64_t seconds) {
  // Days since 1970-01-01, rounded down for negative times too.
  std::int64_t days = seconds / 86400;
  if (seconds % 86400 < 0) --days;
  // Civil date from a day count, on 400-year eras of 146097 days starting on 0000-03-01.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;                           // [1, 31]
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;                            // [1, 12]
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string month_key = "month." + decimal_digits(static_cast<std::uint64_t>(month));
  return translate_current("format.date",
                           {{"day", day}, {"month", translate_current(month_key)}, {"year", year}});
}

std::string format_duration(std::uint64_t seconds) {
  if (seconds < 3600) {
    return translate_current("time.minutes",
                             {{"minutes", seconds / 60}, {"seconds", two_digits(seconds % 60)}});
  }
  // Rounded to the nearest minute.
  auto rounded = static_cast<Wide>(seconds) + 30U;
  auto hours = static_cast<std::uint64_t>(rounded / 3600U);
  auto minutes = static_cast<std::uint64_t>((rounded / 60U) % 60U);
  return translate_current("time.hours",
                           {{"hours", format_count(hours)}, {"minutes", two_digits(minutes)}});
}

std::string role_text(std::string_view role) {
  return translate_current(role == "admin" ? "role.admin" : "role.member");
}

bool is_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::optional<char32_t> c = next_code_point(text, pos);
    if (!c || !is_white_space(*c)) return false;
  }
  return true;
}

std::optional<std::string> non_blank_text(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

std::string recipient_text(const SessionSummary& session) {
  if (auto name = non_blank_text(session.context.recipient_name)) return *name;
  return session.company.name;
}

std::uint8_t whole_percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  auto scaled = static_cast<Wide>(std::min(done, total)) * 100U;
  return static_cast<std::uint8_t>(scaled / total);
}

float progress_fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0F;
  return static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
}

std::string_view path_file_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace reelhaul
