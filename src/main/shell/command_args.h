// Reading a page command's arguments: one JSON object whose keys are the argument names.
//
// Arguments are read one after the other in the command's order; the first one that is missing
// (where its kind does not allow that) or of another JSON type ends the reading with the
// bridge's error text:
//   invalid args `<key>` for command `<command>`: command <command> missing required key <key>
//   invalid args `<key>` for command `<command>`: invalid type: <found>, expected <expected>
//   invalid args `<key>` for command `<command>`: invalid value: integer `-1`, expected u32
//   invalid args `<key>` for command `<command>`: unknown variant `<text>`, expected one of
//   `<first>`, `<second>`, ...
// Keys the command does not read are ignored. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/json.h"

namespace reelhaul {

enum class ArgKind : std::uint8_t {
  Text,          // a string; missing or another type is refused
  Boolean,       // true or false; missing or another type is refused
  OptionalText,  // a string, or null / missing for none; another type is refused
  // A non-negative integer; missing, another type, a fraction or a negative number is refused.
  // One above 2^32 - 1 reads as 2^32 - 1 (a place in a list, where that is past every end).
  Index,
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::Text;
  // For a text: when not empty, the only values accepted; another is refused.
  std::span<const std::string_view> one_of = {};
};

using ArgValue = std::variant<std::string, bool, std::optional<std::string>, std::uint32_t>;

// The values in the order of `specs`, or the error text. Anything but an object for `args`
// reads as an object without keys.
[[nodiscard]] std::expected<std::vector<ArgValue>, std::string> read_command_args(
    std::string_view command, std::span<const ArgSpec> specs, const Json& args);

}  // namespace reelhaul
