// The activity guard: counts the workers of transfer controllers that run (a transfer or a
// saved-delivery check). A worker acquires a handle before it starts and releases it on its
// own thread just before its last event. Acquiring can be refused by either of two flags;
// nothing in the program raises them, but every caller treats a refusal by silently not
// starting.
//
// Threads: the guard's mutex is held only inside acquire and release; acquire runs on the
// main thread under the Host lock, release on the worker thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace reelhaul {

// Why an acquire was refused. (The lock of this guard cannot be poisoned in this program, so
// Poisoned is never given; the value is kept for the shared result codes.)
enum class GuardRefusal : std::uint8_t { Flag1 = 1, Flag2 = 2, Poisoned = 8 };

class ActivityGuard {
 public:
  std::uint64_t active() const;
  // Test and diagnostics hook: the two refusal flags.
  void set_refusal_flags(bool flag1, bool flag2);

  // The steps of acquire and release; call those instead.
  std::optional<GuardRefusal> try_count_up();
  void count_down();

 private:
  mutable std::mutex mutex_;
  std::uint64_t active_ = 0;
  bool refusal1_ = false;
  bool refusal2_ = false;
};

// One acquired count; keeps the guard alive. Releasing (or dropping) it counts down once,
// never below 0.
class ActivityHandle {
 public:
  ActivityHandle() = default;
  ActivityHandle(ActivityHandle&& other) noexcept = default;
  ActivityHandle& operator=(ActivityHandle&& other) noexcept;
  ActivityHandle(const ActivityHandle&) = delete;
  ActivityHandle& operator=(const ActivityHandle&) = delete;
  ~ActivityHandle() { release(); }

  void release();
  bool held() const { return static_cast<bool>(guard_); }

 private:
  friend std::expected<ActivityHandle, GuardRefusal> acquire_activity_guard(
      const std::shared_ptr<ActivityGuard>& guard);
  explicit ActivityHandle(std::shared_ptr<ActivityGuard> guard) : guard_(std::move(guard)) {}
  std::shared_ptr<ActivityGuard> guard_;
};

// A handle, or the refusal: Flag2 when flag 2 is set, else Flag1 when flag 1 is set.
[[nodiscard]] std::expected<ActivityHandle, GuardRefusal> acquire_activity_guard(
    const std::shared_ptr<ActivityGuard>& guard);

// Counts down once (never below 0) and empties the handle; an empty handle does nothing.
void release_activity_guard(ActivityHandle& handle);

}  // namespace reelhaul
