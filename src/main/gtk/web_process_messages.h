// The names of the messages the program sends to its module in the web process
// (web_process/web_process_module.cc).
#pragma once

namespace reelhaul::gtk {

// The page has let go of a long list: its memory is worth collecting now.
inline constexpr const char* kCollectMessage = "reelhaul-collect";

}  // namespace reelhaul::gtk
