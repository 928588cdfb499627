// Starting a detached worker thread. Thread creation can fail (std::system_error); the caller
// learns it and undoes what it prepared. No exception leaves the worker: anything the body
// throws is caught and dropped at the top of the thread.
#pragma once

#include <functional>
#include <string_view>

namespace reelhaul {

// True when the thread started. `name` names the thread (at most 15 bytes are kept).
[[nodiscard]] bool start_detached(std::string_view name, std::function<void()> body);

}  // namespace reelhaul

namespace reelhaul {

// Tests only: while set, every start_detached fails as if the system had no thread left.
void fail_thread_starts_for_testing(bool fail);

}  // namespace reelhaul
