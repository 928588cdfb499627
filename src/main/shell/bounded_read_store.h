// A credential store whose reads wait a bounded time. The keyring is read once, as the program
// starts; a Secret Service that does not answer holds its caller for the bus's call time-out
// (25 s), and a keyring waiting to be unlocked for as long as its prompt is open. A read here
// waits at most its limit, or until the program gives up on the keyring as it ends, and then
// fails, so the start goes on signed out; the read itself goes on alone on a thread of its own
// that owns everything it touches, and its late answer is dropped. A store that fails or
// answers late leaves its entry where it is: the next start finds it again.
//
// Writes go straight to the inner store: the account's writer already makes them off the
// caller's thread, each wait for them bounded.
//
// Threads: any thread; every member is thread-safe.
#pragma once

#include <chrono>
#include <memory>

#include "account/credential_store.h"

namespace reelhaul {

// How long the start waits for the keyring before it goes on signed out: a keyring that
// answers at all answers in well under a second, and this leaves a person time to answer an
// unlock prompt, while the window is drawn and answers meanwhile.
inline constexpr std::chrono::milliseconds kStartKeyringWait{10000};

class BoundedReadStore final : public CredentialStore {
 public:
  BoundedReadStore(std::shared_ptr<CredentialStore> inner, std::chrono::milliseconds limit);

  // The inner store's answer when it comes within the limit; else a failure that says the
  // keyring has not answered (or that the program gave up on it). When no thread can be
  // started, the inner store is read on the calling thread.
  std::expected<std::optional<std::string>, std::string> get(std::string_view key) override;
  std::expected<void, std::string> set(std::string_view key, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view key) override;

  // Ends every read waiting now, and every later one, at once, failed: the program is ending.
  void give_up();

 private:
  struct Waits;
  std::shared_ptr<CredentialStore> inner_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<Waits> waits_;
};

}  // namespace reelhaul
