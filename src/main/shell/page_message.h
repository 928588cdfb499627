// The messages the page posts to the command bridge: the JSON text of an object
// {"command": <name>, "args": <arguments>}. The page is the program's own, but what it sends
// passes through a web view, so the text is read as hostile. Pure, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace reelhaul {

struct PageMessage {
  std::string command;
  Json args;  // an empty object when the message has no "args"
};

// The longest message read. The page's longest command is a note of 1000 characters, a few
// kB as JSON; a text far beyond that would only cost memory (a parsed value takes many times
// its text), so it is refused before it is parsed.
inline constexpr std::size_t kMaxPageMessageBytes = 1 << 20;

// The command and its arguments; none when the text is longer than kMaxPageMessageBytes, is
// not JSON, not an object, or its "command" is missing or not a string. Other members are
// ignored.
[[nodiscard]] std::optional<PageMessage> read_page_message(std::string_view text);

}  // namespace reelhaul
