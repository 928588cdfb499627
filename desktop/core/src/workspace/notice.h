// A notice: a text already translated in the current language, with its tone. The workspace
// keeps notices in its list, Authorization and Account slots and on every transfer controller.
#pragma once

#include <cstdint>
#include <string>

namespace reelhaul {

enum class NoticeTone : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

struct Notice {
  NoticeTone tone = NoticeTone::Info;
  std::string text;
  bool operator==(const Notice&) const = default;
};

}  // namespace reelhaul
