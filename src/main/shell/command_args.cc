#include "shell/command_args.h"

namespace reelhaul {
namespace {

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
  if (auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
  return message;
}

}  // namespace

std::expected<std::vector<ArgValue>, std::string> read_command_args(std::string_view command,
                                                                    std::span<const ArgSpec> specs,
                                                                    const Json& args) {
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    const Json* value = nullptr;
    if (args.is_object()) {
      if (auto it = args.find(spec.key); it != args.end()) value = &*it;
    }
    if (value == nullptr) {
      if (spec.kind == ArgKind::OptionalText) {
        values.emplace_back(std::optional<std::string>());
        continue;
      }
      std::string out = prefix(command, spec.key);
      out += "command ";
      out += command;
      out += " missing required key ";
      out += spec.key;
      return std::unexpected(std::move(out));
    }
    switch (spec.kind) {
      case ArgKind::Text:
        if (!value->is_string())
          return std::unexpected(prefix(command, spec.key) + mismatch(*value, "a string"));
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
    }
  }
  return values;
}

}  // namespace reelhaul
