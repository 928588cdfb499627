// The pause flag shared between a transfer's owner and the engine.
#pragma once

#include <atomic>
#include <memory>

#include "lib/error.h"

namespace reelhaul {

// Shared by reference count; the owner sets it to ask for a pause, the engine never clears it.
using PauseFlag = std::shared_ptr<std::atomic<bool>>;

inline PauseFlag make_pause_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Success, or PauseRequested when the flag is set. A null flag never pauses.
inline Status check_pause(const PauseFlag& flag) {
  if (flag && flag->load(std::memory_order_relaxed)) return std::unexpected(Error(PauseRequested{}));
  return {};
}

}  // namespace reelhaul
