/*
 * Counts running workers under one mutex. An acquire checks the two refusal flags, flag 2 first,
 * and raises the count only when neither is set. A handle shares ownership of the guard and counts
 * down once when it is released, assigned over or destroyed.
 */
#include "workspace/activity_guard.h"

#include <utility>

namespace reelhaul {

std::uint64_t ActivityGuard::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void ActivityGuard::set_refusal_flags(bool flag1, bool flag2) {
  std::lock_guard lock(mutex_);
  refusal1_ = flag1;
  refusal2_ = flag2;
}

ActivityHandle& ActivityHandle::operator=(ActivityHandle&& other) noexcept {
  if (this != &other) {
    // The count this handle holds is given back before it takes the other's guard, so assigning
    // over a held handle never keeps an extra count.
    release();
    guard_ = std::move(other.guard_);
  }
  return *this;
}

std::optional<GuardRefusal> ActivityGuard::try_count_up() {
  std::lock_guard lock(mutex_);
  if (refusal2_) return GuardRefusal::Flag2;
  if (refusal1_) return GuardRefusal::Flag1;
  ++active_;
  return std::nullopt;
}

void ActivityGuard::count_down() {
  std::lock_guard lock(mutex_);
  if (active_ > 0) --active_;
}

void ActivityHandle::release() {
  if (!guard_) return;
  guard_->count_down();
  guard_.reset();
}

std::expected<ActivityHandle, GuardRefusal> acquire_activity_guard(
    const std::shared_ptr<ActivityGuard>& guard) {
  if (!guard) return std::unexpected(GuardRefusal::Poisoned);
  if (auto refusal = guard->try_count_up()) return std::unexpected(*refusal);
  return ActivityHandle(guard);
}

void release_activity_guard(ActivityHandle& handle) {
  handle.release();
}

}  // namespace reelhaul
