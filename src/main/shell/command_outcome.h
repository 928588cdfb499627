// What the command bridge answers the page for one invocation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reelhaul {

struct CommandOutcome {
  enum class Kind : std::uint8_t {
    NotHandled,  // no such command: the shell answers "Command <name> not found"
    Answer,      // `text` is the JSON answer ("null" for most commands)
    Error,       // `text` is the error text the page's promise is rejected with
  };
  Kind kind = Kind::NotHandled;
  std::string text;
};

// The shell's answer to a name no command has.
inline std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace reelhaul
