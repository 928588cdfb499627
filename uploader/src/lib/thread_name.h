// Names the calling thread, so that a thread listing (top -H, /proc/PID/task/TID/comm, a
// profiler) tells the program's threads apart instead of showing the program's name for all.
#pragma once

#include <string_view>

namespace reelhaul {

// The system keeps at most 15 bytes of a name: a longer one is cut there. Naming is only a
// help for whoever looks: a failure is ignored.
void name_this_thread(std::string_view name);

}  // namespace reelhaul
