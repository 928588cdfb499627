/*
 * Turns the page's message text into a command and its arguments, refusing oversized text before
 * it is parsed.
 */
#include "shell/page_message.h"

#include <utility>

namespace reelhaul {

std::optional<PageMessage> read_page_message(std::string_view text) {
  if (text.size() > kMaxPageMessageBytes) return std::nullopt;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto command = parsed->find("command");
  if (command == parsed->end() || !command->is_string()) return std::nullopt;
  PageMessage message{.command = command->get<std::string>(), .args = Json::object()};
  // "args" is kept whatever its JSON type; only its absence leaves the empty object.
  if (auto args = parsed->find("args"); args != parsed->end()) message.args = std::move(*args);
  return message;
}

}  // namespace reelhaul
