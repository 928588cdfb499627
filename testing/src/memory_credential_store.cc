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
  std::this_thread::sleep_for(write_delay.load());
  if (fail_set) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(key), std::string(value));
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(std::string_view key) {
  ++remove_calls;
  std::this_thread::sleep_for(write_delay.load());
  if (fail_remove) return std::unexpected(std::string("store unavailable"));
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  return {};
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
