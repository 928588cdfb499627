// The `Notifier`: a shared callable without arguments that tells the publisher the workspace
// may have changed. The shell builds it (one message on its notify channel per call); the
// workspace and every job or transfer thread hold copies.
//
// Threads: called from any thread, job and transfer threads included. It must only queue a
// wake-up: it never blocks for long and never takes the Host lock. A default-built Notifier
// does nothing.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace reelhaul {

class Notifier {
 public:
  Notifier() = default;
  explicit Notifier(std::function<void()> wake)
      : wake_(std::make_shared<const std::function<void()>>(std::move(wake))) {}

  void operator()() const {
    if (wake_ && *wake_) (*wake_)();
  }

 private:
  std::shared_ptr<const std::function<void()>> wake_;
};

}  // namespace reelhaul
