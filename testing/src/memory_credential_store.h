// A CredentialStore held in memory, with switches that make each operation fail, and
// counters of the calls made, for tests of the account client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "account/credential_store.h"

namespace reelhaul::testing {

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view key) override;
  std::expected<void, std::string> set(std::string_view key, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view key) override;

  // Direct access for tests, bypassing the failure switches and counters.
  std::optional<std::string> peek(const std::string& key) const;
  void put(const std::string& key, const std::string& value);

  std::atomic<bool> fail_get{false};
  std::atomic<bool> fail_set{false};
  std::atomic<bool> fail_remove{false};
  // How long set and remove take before they answer, as a Secret Service that is slow to
  // answer (or does not answer within the bus's time-out) holds its caller.
  std::atomic<std::chrono::milliseconds> write_delay{std::chrono::milliseconds(0)};
  // Holds set and remove until release_writes, as a Secret Service that has not answered yet
  // holds its caller; at most kWriteHoldLimit, after which a write still held goes on and is
  // counted in writes_held_out. A test that holds the store tells a caller that waited for it
  // from one that went on without it by that count, not by how long a step took.
  static constexpr std::chrono::seconds kWriteHoldLimit{30};
  void hold_writes();
  void release_writes();
  int writes_held_out() const;
  // Holds get the same way, until release_reads (at most kWriteHoldLimit), as a keyring that
  // has not answered the start's read.
  void hold_reads();
  void release_reads();

  std::atomic<int> get_calls{0};
  std::atomic<int> set_calls{0};
  std::atomic<int> remove_calls{0};

 private:
  // Waits while the writes (or reads) are held (see hold_writes).
  void wait_while_held(const bool& held);
  void set_held(bool& held, bool value);

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  mutable std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  bool held_ = false;
  bool reads_held_ = false;
  int held_out_ = 0;
};

}  // namespace reelhaul::testing
