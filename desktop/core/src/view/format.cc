/*
 * Chooses a decimal unit for a byte count by thresholds, largest first, and builds the translated
 * "unit.size" text, in the given language or the current one.
 */
#include "view/format.h"

#include <string_view>

#include "i18n/translate.h"

namespace reelhaul {

std::string format_size_short(std::uint64_t bytes, Language language) {
  std::string value;
  std::string_view unit_key;
  auto scaled = [&](double divisor, unsigned decimals) {
    return format_decimal(static_cast<double>(bytes) / divisor, decimals, language);
  };
  if (bytes >= 1'000'000'000) {
    value = scaled(1e9, 1);
    unit_key = "unit.gb";
  } else if (bytes >= 1'000'000) {
    value = scaled(1e6, 0);
    unit_key = "unit.mb";
  } else if (bytes < 1000) {
    // A count below 1000 needs no decimals, so it is printed with std::to_string rather than
    // format_decimal.
    value = std::to_string(bytes);
    unit_key = "unit.bytes";
  } else {
    value = scaled(1e3, 0);
    unit_key = "unit.kb";
  }
  // The unit name is translated in the same language as the surrounding text.
  return translate(language, "unit.size",
                   {{"value", value}, {"unit", translate(language, unit_key)}});
}

std::string format_size_short(std::uint64_t bytes) {
  return format_size_short(bytes, current_language());
}

}  // namespace reelhaul
