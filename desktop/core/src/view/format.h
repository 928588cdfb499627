// Number formatting of the view: sizes, in the current language.
#pragma once

#include <cstdint>
#include <string>

#include "i18n/language.h"

namespace reelhaul {

// A byte count in decimal units, for tags and sentences: from 10^9 bytes gigabytes with one
// decimal, from 10^6 megabytes without decimals, from 1000 kilobytes without decimals, below
// that the plain count in bytes; number and unit joined by the language's "unit.size".
std::string format_size_short(std::uint64_t bytes, Language language);
// `format_size_short` in the current language.
std::string format_size_short(std::uint64_t bytes);

}  // namespace reelhaul
