// Writes the refresh token to the credential store off the caller's thread, in the order the
// writes were asked for. A Secret Service can take as long as the bus's call time-out (25 s) to
// answer, longer while it waits for the keyring to be unlocked; the sign-in, the clearing of a
// lost sign-in and every job waiting for a token must not wait for it, so the account client
// asks the writer and goes on with its tokens in memory, which are the truth until the store
// catches up.
//
// Only the last value asked for matters: a value not yet picked up by the writer's thread is
// replaced by a later one, so a removal asked after a set always ends the sequence with no
// entry, and a set asked after a removal with the set value. At most one store call runs at a
// time.
//
// A removal may fail, or never be made (the store does not answer before the program ends, the
// program is killed). So that a sign-out is not undone by the next start, the token is first
// declared void by a mark in the data folder ("refresh_token.void", written durably before the
// removal is asked): while the mark is there the stored token is never used, and every start
// asks for its removal again. The mark is taken away once a removal asked after it, or a later
// write, has been made.
//
// Nothing waits for the store without bound: a flush gives up at its limit, and the writer's
// destruction waits at most kStoreWaitLimit for the writes asked, then leaves its thread to
// finish them on its own. That thread owns everything it touches (the store, its queue, the
// mark's path), so it may outlive the writer; it calls the failure hook only while the writer
// exists.
//
// Threads: any thread may ask, void, wait or take the failure mark. The writer's mutex is the
// last lock of the program's lock order (after the account client's state mutex) and is never
// held across a store call or a file operation; void_stored_token takes the mark's own lock,
// which comes before the writer's, and is never called holding the account's state mutex.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "account/credential_store.h"

namespace reelhaul {

// The mark that the stored refresh token no longer counts, in the data folder.
inline constexpr const char* kVoidTokenMarkName = "refresh_token.void";

// How long a wait for the store lasts at most: the sign-out's wait for its removal, the
// program's flush before it exits, the writer's destruction. A store that answers at all
// answers in well under a second.
inline constexpr std::chrono::milliseconds kStoreWaitLimit{3000};

class CredentialWriter {
 public:
  // `data_dir` holds the mark of a void token; a mark left there by an earlier run is found
  // here, and makes stored_token_at_start ask for the removal again.
  CredentialWriter(std::shared_ptr<CredentialStore> store, std::filesystem::path data_dir);
  // Waits at most kStoreWaitLimit for the writes still asked for; a thread still in the store
  // then finishes them on its own.
  ~CredentialWriter();
  CredentialWriter(const CredentialWriter&) = delete;
  CredentialWriter& operator=(const CredentialWriter&) = delete;

  // The refresh token to start with: none when the store has none, fails, or the stored one
  // was declared void by an earlier run (its removal is then asked again, and logged). Called
  // once, before any write is asked.
  std::optional<std::string> stored_token_at_start();
  // Writes the mark that the token now in the store is void (unless it is there already).
  // Call it before the removal is asked and before anyone is shown that the sign-in ended;
  // the next removal asked takes the mark away once it has been made. A failure to write the
  // mark is logged; the removal still goes ahead.
  void void_stored_token();
  // Asks that the refresh token's entry hold `value`, or that it be removed (none). Returns
  // at once, unless no thread can be started: the write is then made on the calling thread.
  void ask(std::optional<std::string> value);
  // Waits at most `limit` until the store holds what was last asked before this call (or
  // something asked later); false when the store had not answered by then. Never call it
  // holding a lock that an asking thread may need.
  bool flush(std::chrono::milliseconds limit = kStoreWaitLimit);
  // True once after a set failed; the mark is cleared.
  bool take_set_failure();
  // Called on the writer's thread, with no lock held, after a set failed; it must not block.
  void on_set_failure(std::function<void()> hook);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  // Started by the first ask, under the core's mutex; joined, or left to finish on its own.
  std::thread thread_;
};

}  // namespace reelhaul
