#include "account/credential_writer.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "lib/atomic_file.h"
#include "transfer/log_text.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// The mark's serial while no removal has been asked since it was written.
constexpr std::uint64_t kUnbound = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view kMarkText =
    "The refresh token in the keyring belongs to a sign-in that has ended: it is not used, and "
    "its removal is asked again at every start until it is made.\n";

void log_line(const std::string& line) {
  std::fprintf(stderr, "Reelhaul: %s\n", line.c_str());
  std::fflush(stderr);
}

// Whether something holds the mark's name; a name that cannot be looked at counts as marked,
// so that a doubt never brings back a sign-in that was ended.
bool mark_present(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return status.type() != fs::file_type::not_found;
}

}  // namespace

struct CredentialWriter::Core {
  std::shared_ptr<CredentialStore> store;
  fs::path mark_path;

  // Held across the mark's file operations; taken before `mutex`.
  std::mutex mark_mutex;
  bool mark_on_disk = false;  // under mark_mutex

  std::mutex mutex;
  std::condition_variable changed;
  // The value asked for and not yet picked up (the inner none: remove the entry).
  std::optional<std::optional<std::string>> pending;
  std::uint64_t asked = 0;     // serial of the last ask
  std::uint64_t last_set = 0;  // serial of the last ask of a set
  std::uint64_t written = 0;   // serial of the last ask whose write has ended
  bool writing = false;
  bool thread_started = false;
  bool stopping = false;
  bool set_failed = false;
  std::shared_ptr<const std::function<void()>> hook;
  int hooks_running = 0;
  // 0: no mark; kUnbound: a mark waiting for the next removal asked; otherwise the serial of
  // that removal, whose write (or any later one) made takes the mark away.
  std::uint64_t mark_serial = 0;

  void run(const std::shared_ptr<Core>& self);
  // Makes the pending write, if any; the lock is released during the store call.
  void write_pending(std::unique_lock<std::mutex>& lock);
  // After the write `serial` was made: takes the mark away when that write ends its token.
  void take_mark_away(std::uint64_t serial);
};

CredentialWriter::CredentialWriter(std::shared_ptr<CredentialStore> store, fs::path data_dir)
    : core_(std::make_shared<Core>()) {
  core_->store = std::move(store);
  if (!data_dir.empty()) core_->mark_path = data_dir / kVoidTokenMarkName;
}

CredentialWriter::~CredentialWriter() {
  const bool done = flush(kStoreWaitLimit);
  {
    std::unique_lock lock(core_->mutex);
    core_->stopping = true;
    // The hook may reach what its owner is about to destroy: none is called from here on, and
    // one being called is waited for (it never blocks).
    core_->hook.reset();
    core_->changed.wait(lock, [&] { return core_->hooks_running == 0; });
  }
  core_->changed.notify_all();
  if (!thread_.joinable()) return;
  if (done) {
    thread_.join();
  } else {
    // Still in the store: it ends after the writes asked, holding the core alone.
    log_line("the keyring has not answered within " +
             std::to_string(kStoreWaitLimit.count() / 1000) +
             " s; its last write is left to finish on its own");
    thread_.detach();
  }
}

std::optional<std::string> CredentialWriter::stored_token_at_start() {
  if (!core_->mark_path.empty() && mark_present(core_->mark_path)) {
    {
      std::lock_guard mark(core_->mark_mutex);
      core_->mark_on_disk = true;
      std::lock_guard lock(core_->mutex);
      core_->mark_serial = kUnbound;
    }
    log_line(
        "the sign-in stored in the keyring was ended by a sign-out whose removal was not made; "
        "it is not used, and its removal is asked again");
    ask(std::nullopt);
    return std::nullopt;
  }
  if (!core_->store) return std::nullopt;
  // A store failure (its message is discarded) starts signed out.
  auto stored = core_->store->get(kRefreshTokenKey);
  if (!stored || !*stored) return std::nullopt;
  return std::move(**stored);
}

void CredentialWriter::void_stored_token() {
  if (core_->mark_path.empty()) return;
  std::lock_guard mark(core_->mark_mutex);
  if (!core_->mark_on_disk) {
    if (auto written = write_file_atomically(core_->mark_path, kMarkText)) {
      core_->mark_on_disk = true;
    } else {
      log_line("the end of the sign-in could not be recorded in the data folder (" +
               written.error().full() + "); the token is still removed from the keyring");
    }
  }
  std::lock_guard lock(core_->mutex);
  // A mark already bound to a removal asked after the last set stays bound: once made, that
  // removal leaves no token behind. Otherwise the next removal asked takes the mark away.
  const bool bound = core_->mark_serial != 0 && core_->mark_serial != kUnbound;
  if (core_->mark_on_disk && bound && core_->last_set < core_->mark_serial) return;
  core_->mark_serial = core_->mark_on_disk ? kUnbound : 0;
}

void CredentialWriter::ask(std::optional<std::string> value) {
  Core& core = *core_;
  std::unique_lock lock(core.mutex);
  const bool removal = !value.has_value();
  core.pending = std::move(value);
  ++core.asked;
  if (!removal) core.last_set = core.asked;
  if (removal && core.mark_serial == kUnbound) core.mark_serial = core.asked;
  if (!core.thread_started) {
    try {
      thread_ = std::thread([core = core_] { core->run(core); });
      core.thread_started = true;
    } catch (const std::system_error&) {
      // No thread: the write is made here, as it would be on the writer's thread.
      core.write_pending(lock);
      return;
    }
  }
  lock.unlock();
  core.changed.notify_all();
}

bool CredentialWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(core_->mutex);
  const std::uint64_t target = core_->asked;
  return core_->changed.wait_for(lock, limit, [&] { return core_->written >= target; });
}

bool CredentialWriter::take_set_failure() {
  std::lock_guard lock(core_->mutex);
  return std::exchange(core_->set_failed, false);
}

void CredentialWriter::on_set_failure(std::function<void()> hook) {
  std::lock_guard lock(core_->mutex);
  core_->hook = std::make_shared<const std::function<void()>>(std::move(hook));
}

// `self` keeps the core alive for as long as the thread runs, past the writer's end.
void CredentialWriter::Core::run(const std::shared_ptr<Core>& self) {
  std::unique_lock lock(self->mutex);
  for (;;) {
    changed.wait(lock, [&] { return pending.has_value() || stopping; });
    if (!pending) return;  // stopping, and nothing left to write
    write_pending(lock);
  }
}

void CredentialWriter::Core::write_pending(std::unique_lock<std::mutex>& lock) {
  // One store call at a time: a second caller waits for the first to end.
  changed.wait(lock, [&] { return !writing; });
  if (!pending) return;
  std::optional<std::string> value = std::move(*pending);
  pending.reset();
  const std::uint64_t serial = asked;
  writing = true;
  lock.unlock();

  std::expected<void, std::string> result;
  if (!store) {
    // Nothing is kept without a store: a set fails, and there is nothing to remove.
    if (value) result = std::unexpected(std::string("no credential store"));
  } else if (value) {
    result = store->set(kRefreshTokenKey, *value);
  } else {
    result = store->remove(kRefreshTokenKey);
  }
  if (result) {
    take_mark_away(serial);
  } else if (!value) {
    // The token stays in the keyring, void by its mark (if that could be written): the next
    // start does not use it and asks for its removal again.
    log_line("the keyring could not remove the stored sign-in: " + log_text(result.error()));
  }

  lock.lock();
  if (!result && value) {
    // The mark first, so that the poll the hook wakes finds it; the write counts as ended
    // after the hook, so that a flush returns with the failure already announced.
    set_failed = true;
    if (const auto called = hook; called && *called) {
      ++hooks_running;
      lock.unlock();
      (*called)();
      lock.lock();
      --hooks_running;
    }
  }
  writing = false;
  written = serial;
  lock.unlock();
  changed.notify_all();
  lock.lock();
}

void CredentialWriter::Core::take_mark_away(std::uint64_t serial) {
  if (mark_path.empty()) return;
  std::lock_guard mark(mark_mutex);
  {
    std::lock_guard lock(mutex);
    // While the mark's lock is held, a bound mark stays bound to the same removal.
    if (mark_serial == 0 || mark_serial == kUnbound || serial < mark_serial) return;
  }
  std::error_code ec;
  fs::remove(mark_path, ec);
  if (ec) {
    // It stays: the next write made, or the next start, tries again.
    log_line("the end of the sign-in recorded in the data folder could not be taken away (" +
             ec.message() + ")");
    return;
  }
  mark_on_disk = false;
  std::lock_guard lock(mutex);
  mark_serial = 0;
}

}  // namespace reelhaul
