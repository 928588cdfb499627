// A bounded wait for threaded tests: polls `pred` every 10 ms until it holds or the limit
// passes. Returns whether it held; tests assert on the result instead of sleeping.
#pragma once

#include <chrono>
#include <thread>

namespace reelhaul::testing {

template <class Pred>
bool wait_for(Pred&& pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace reelhaul::testing
