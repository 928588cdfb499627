/*
 * Starts a child copy of the test program that tries to lock the session at the state path,
 * reports "locked" or "refused" as one line, then waits for the parent to let it go.
 */
#include "support/lock_holder.h"

#include <chrono>
#include <string>

#include "workspace/session_files.h"

namespace reelhaul::testing {
namespace {

constexpr std::chrono::seconds kLimit{30};

const bool registered = register_child_work("hold the lock", [](const std::string& state) {
  auto lock = lock_session(state);
  child_report(lock ? "locked\n" : "refused\n");
  wait_for_parent();
  return std::string();
});

}  // namespace

LockHolder::LockHolder(const std::filesystem::path& state)
    : child_("hold the lock", state.string()) {
  (void)registered;
  // Only an exact "locked\n" report within 30 seconds counts; a timeout or "refused\n" leaves
  // locked_ false.
  locked_ = child_.wait_for_report("\n", kLimit) && child_.report() == "locked\n";
}

bool LockHolder::release() {
  // Later calls return true without touching the child again.
  if (released_) return true;
  released_ = true;
  child_.let_go();
  return child_.finish({.time = kLimit}).ended;
}

}  // namespace reelhaul::testing
