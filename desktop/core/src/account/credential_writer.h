// Writes the refresh token to the credential store off the caller's thread, in the order the
// writes were asked for. A Secret Service can take as long as the bus's call time-out (25 s) to
// answer; the sign-in, the clearing of a lost sign-in and every job waiting for a token must
// not wait for it, so the account client asks the writer and goes on with its tokens in
// memory, which are the truth until the store catches up.
//
// Only the last value asked for matters: a value not yet picked up by the writer's thread is
// replaced by a later one, so a removal asked after a set always ends the sequence with no
// entry, and a set asked after a removal with the set value. At most one store call runs at a
// time.
//
// Threads: any thread may ask, wait or take the failure mark. The writer's mutex is the last
// lock of the program's lock order (after the account client's state mutex) and is never held
// across a store call; the store is only called from the writer's thread, or from the asking
// thread when no thread could be started.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "account/credential_store.h"

namespace reelhaul {

class CredentialWriter {
 public:
  explicit CredentialWriter(std::shared_ptr<CredentialStore> store);
  // Makes the writes still asked for, then ends the thread.
  ~CredentialWriter();
  CredentialWriter(const CredentialWriter&) = delete;
  CredentialWriter& operator=(const CredentialWriter&) = delete;

  // Asks that the refresh token's entry hold `value`, or that it be removed (none). Returns
  // at once, unless no thread can be started: the write is then made on the calling thread.
  void ask(std::optional<std::string> value);
  // Waits until the store holds what was last asked before this call (or something asked
  // later). Never call it holding a lock that an asking thread may need.
  void flush();
  // True once after a set failed; the mark is cleared.
  bool take_set_failure();
  // Called on the writer's thread, with no lock held, after a set failed.
  void on_set_failure(std::function<void()> hook);

 private:
  void run();
  // Makes the pending write, if any; the lock is released during the store call.
  void write_pending(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<CredentialStore> store_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The value asked for and not yet picked up (the inner none: remove the entry).
  std::optional<std::optional<std::string>> pending_;
  std::uint64_t asked_ = 0;    // serial of the last ask
  std::uint64_t written_ = 0;  // serial of the last ask whose write has ended
  bool writing_ = false;
  bool stopping_ = false;
  bool set_failed_ = false;
  std::shared_ptr<const std::function<void()>> hook_;
  std::thread thread_;
};

}  // namespace reelhaul
