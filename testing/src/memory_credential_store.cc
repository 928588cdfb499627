/*
 * Keeps credentials in an ordered map behind one mutex and runs get, set and remove through the
 * same steps: count the call, wait out a hold, then (writes only) sleep for write_delay, fail when
 * the operation's switch is on, and only then touch the map. Holds live under a second mutex with
 * a condition variable, so a test thread can park callers on other threads and release them later.
 * peek and put go straight to the map.
 */
#include "memory_credential_store.h"

#include <thread>

namespace reelhaul::testing {

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::get(
    std::string_view key) {
  // Counted before the hold and the failure switch, so a call that is still waiting, or that
  // fails, already shows in get_calls.
  ++get_calls;
  // A read hold that times out lets the read go on, but it is not added to writes_held_out.
  wait_while_held(reads_held_);
  if (fail_get) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, std::string> MemoryCredentialStore::set(std::string_view key,
                                                            std::string_view value) {
  ++set_calls;
  wait_while_held(held_);
  std::this_thread::sleep_for(write_delay.load());
  if (fail_set) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(key), std::string(value));
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(std::string_view key) {
  ++remove_calls;
  wait_while_held(held_);
  std::this_thread::sleep_for(write_delay.load());
  if (fail_remove) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  // Removing a key that is absent still succeeds.
  if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemoryCredentialStore::hold_writes() { set_held(held_, true); }
void MemoryCredentialStore::release_writes() { set_held(held_, false); }
void MemoryCredentialStore::hold_reads() { set_held(reads_held_, true); }
void MemoryCredentialStore::release_reads() { set_held(reads_held_, false); }

// The flag changes under hold_mutex_, and waiters test it under that same mutex, so none of them
// can miss the change. The notification goes out after the lock is dropped.
void MemoryCredentialStore::set_held(bool& held, bool value) {
  {
    std::lock_guard lock(hold_mutex_);
    held = value;
  }
  hold_cv_.notify_all();
}

int MemoryCredentialStore::writes_held_out() const {
  std::lock_guard lock(hold_mutex_);
  return held_out_;
}

void MemoryCredentialStore::wait_while_held(const bool& held) {
  std::unique_lock lock(hold_mutex_);
  // wait_for with a predicate returns false only when kWriteHoldLimit passes with the flag still
  // set. Only the write flag, recognised by its address, adds to held_out_.
  const bool released = hold_cv_.wait_for(lock, kWriteHoldLimit, [&held] { return !held; });
  if (!released && &held == &held_) ++held_out_;
}

std::optional<std::string> MemoryCredentialStore::peek(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(key, value);
}

}  // namespace reelhaul::testing
