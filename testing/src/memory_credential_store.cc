#include "memory_credential_store.h"

#include <thread>

namespace reelhaul::testing {

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::get(
    std::string_view key) {
  ++get_calls;
  if (fail_get) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, std::string> MemoryCredentialStore::set(std::string_view key,
                                                            std::string_view value) {
  ++set_calls;
  wait_while_held();
  std::this_thread::sleep_for(write_delay.load());
  if (fail_set) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(key), std::string(value));
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(std::string_view key) {
  ++remove_calls;
  wait_while_held();
  std::this_thread::sleep_for(write_delay.load());
  if (fail_remove) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemoryCredentialStore::hold_writes() {
  std::lock_guard lock(hold_mutex_);
  held_ = true;
}

void MemoryCredentialStore::release_writes() {
  {
    std::lock_guard lock(hold_mutex_);
    held_ = false;
  }
  hold_cv_.notify_all();
}

int MemoryCredentialStore::writes_held_out() const {
  std::lock_guard lock(hold_mutex_);
  return held_out_;
}

void MemoryCredentialStore::wait_while_held() {
  std::unique_lock lock(hold_mutex_);
  if (!hold_cv_.wait_for(lock, kWriteHoldLimit, [this] { return !held_; })) ++held_out_;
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
