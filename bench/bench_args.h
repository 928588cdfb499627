// Reading a bench's numbers from its command line: a count that is not a whole number in range
// (a typo, "--help") is refused and the bench prints its usage, instead of ending in an
// uncaught exception from std::stoul and friends, or in std::atoi's silent 0.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>

namespace reelhaul::bench {

// `text` as a whole decimal number from `least` up; none otherwise.
inline std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t least = 1) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least) {
    return std::nullopt;
  }
  return value;
}

// `text` as a whole decimal number (a fraction allowed, "2.5") from `least` to `most`; none
// otherwise, so also for "inf", "nan" and an exponent.
inline std::optional<double> parse_number(std::string_view text, double least, double most) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

inline bool asks_for_help(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// Prints `usage` and gives the exit status: 0 when it was asked for, 2 after a wrong argument.
inline int print_usage(const char* usage, bool asked) {
  std::fputs(usage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// Reads the value of the option at argv[i] (`--rounds 5`, `--steady-after 2.5`) into `value`: a
// whole number for an integer `value`, a number with a fraction allowed for a double, from
// `least` to `most`, with `i` moved onto it. False, with `value` unchanged, when it is missing or
// not such a number.
template <class T>
bool read_option(int argc, char** argv, int& i, T& value, T least, T most) {
  if (i + 1 >= argc) return false;
  const std::string_view text = argv[++i];
  if constexpr (std::is_floating_point_v<T>) {
    const auto number = parse_number(text, least, most);
    if (!number) return false;
    value = *number;
  } else {
    static_assert(std::is_unsigned_v<T> || sizeof(T) < sizeof(std::uint64_t));
    if constexpr (std::is_signed_v<T>) {
      if (least < 0) return false;
    }
    const auto count = parse_count(text, static_cast<std::uint64_t>(least));
    if (!count || *count > static_cast<std::uint64_t>(most)) return false;
    value = static_cast<T>(*count);
  }
  return true;
}

// For a bench whose one argument is an optional count: sets `count` from it (1 to `most`) and
// gives none, or prints `usage` and gives the exit status the bench ends with.
inline std::optional<int> read_count_argument(int argc, char** argv, const char* usage,
                                              std::uint64_t most, std::uint64_t& count) {
  if (argc > 2) return print_usage(usage, false);
  if (argc < 2) return std::nullopt;
  const auto value = parse_count(argv[1]);
  if (!value || *value > most) return print_usage(usage, asks_for_help(argv[1]));
  count = *value;
  return std::nullopt;
}

}  // namespace reelhaul::bench
