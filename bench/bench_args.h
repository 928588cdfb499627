// Reading a bench's numbers from its command line: a count that is not a whole number in range
// (a typo, "--help") is refused and the bench prints its usage, instead of ending in an
// uncaught exception from std::stoul and friends.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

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

inline bool asks_for_help(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// Prints `usage` and gives the exit status: 0 when it was asked for, 2 after a wrong argument.
inline int print_usage(const char* usage, bool asked) {
  std::fputs(usage, asked ? stdout : stderr);
  return asked ? 0 : 2;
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
