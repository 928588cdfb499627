/*
 * Checks a page command's JSON arguments against a list of ArgSpec and turns them into ArgValue
 * alternatives, one per spec, in order. Each error text is prefix plus one of three things: a
 * fixed phrase, a JsonReader message, or unknown_variant's list. mismatch and index_value
 * re-serialise the value and let a fresh reader over that text describe it, so the texts read like
 * the reader's own errors.
 */
#include "shell/command_args.h"

#include <algorithm>
#include <limits>

namespace reelhaul {
namespace {

// Example: key "id" and command "open_transfer" give "invalid args `id` for command
// `open_transfer`: ".
std::string prefix(std::string_view command, std::string_view key) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  return out;
}

// The JSON reader's own description of the mismatch, without its position (the page sees the
// arguments as one value, not as a text with lines).
std::string mismatch(const Json& value, std::string_view expected) {
  const std::string text = write_json(value);
  JsonReader reader(text);
  std::string message = reader.type_error(expected).message();
  // Everything from the last " at line " on is cut; a message without it is kept whole.
  if (auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
  return message;
}

// A place read as a u32, clamped; the reader's own text when it is not one.
std::expected<std::uint32_t, std::string> index_value(const Json& value) {
  const std::string text = write_json(value);
  JsonReader reader(text);
  // Read as a u64 under the name "u32", so a rejected value's message names u32, while a large
  // value passes and is clamped below.
  auto n = reader.read_u64("u32");
  if (!n) {
    std::string message = n.error().message();
    if (auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
    return std::unexpected(std::move(message));
  }
  // Example: 5000000000 becomes 4294967295.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
}

// Why `text` is not one of `choices`, in the words of the reader's other errors.
std::string unknown_variant(const std::string& text, std::span<const std::string_view> choices) {
  // Example: text "x" with choices members and invitations gives "unknown variant `x`, expected
  // one of `members`, `invitations`".
  std::string out = "unknown variant `" + text + "`, expected one of ";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += choices[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::expected<std::vector<ArgValue>, std::string> read_command_args(std::string_view command,
                                                                    std::span<const ArgSpec> specs,
                                                                    const Json& args) {
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    const Json* value = nullptr;
    // Non-object args leave value null, so every spec takes the missing path.
    if (args.is_object()) {
      if (auto it = args.find(spec.key); it != args.end()) value = &*it;
    }
    if (value == nullptr) {
      // An absent optional text gives an empty optional, the same as an explicit null below.
      if (spec.kind == ArgKind::OptionalText) {
        values.emplace_back(std::optional<std::string>());
        continue;
      }
      std::string out = prefix(command, spec.key);
      out += "command ";
      out += command;
      out += " missing required key ";
      out += spec.key;
      // The first failing spec returns at once; later specs are not checked.
      return std::unexpected(std::move(out));
    }
    switch (spec.kind) {
      case ArgKind::Text:
        if (!value->is_string())
          return std::unexpected(prefix(command, spec.key) + mismatch(*value, "a string"));
        // An empty one_of accepts any string; otherwise the match is exact and case-sensitive.
        if (!spec.one_of.empty() &&
            std::find(spec.one_of.begin(), spec.one_of.end(),
                      value->get_ref<const std::string&>()) == spec.one_of.end()) {
          return std::unexpected(prefix(command, spec.key) +
                                 unknown_variant(value->get_ref<const std::string&>(), spec.one_of));
        }
        values.emplace_back(value->get<std::string>());
        break;
      case ArgKind::Boolean:
        if (!value->is_boolean())
          return std::unexpected(prefix(command, spec.key) + mismatch(*value, "a boolean"));
        values.emplace_back(value->get<bool>());
        break;
      case ArgKind::OptionalText:
        if (value->is_null()) {
          values.emplace_back(std::optional<std::string>());
        } else if (value->is_string()) {
          values.emplace_back(std::optional<std::string>(value->get<std::string>()));
        } else {
          return std::unexpected(prefix(command, spec.key) + mismatch(*value, "option"));
        }
        break;
      case ArgKind::Index: {
        auto index = index_value(*value);
        if (!index) return std::unexpected(prefix(command, spec.key) + index.error());
        // in_place_type names the u32 alternative outright rather than leaving the choice to the
        // variant's converting constructor.
        values.emplace_back(std::in_place_type<std::uint32_t>, *index);
        break;
      }
    }
  }
  return values;
}

}  // namespace reelhaul
