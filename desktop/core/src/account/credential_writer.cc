#include "account/credential_writer.h"

#include <system_error>
#include <utility>

namespace reelhaul {

CredentialWriter::CredentialWriter(std::shared_ptr<CredentialStore> store)
    : store_(std::move(store)) {}

CredentialWriter::~CredentialWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // A write asked while no thread could run is made here.
  std::unique_lock lock(mutex_);
  write_pending(lock);
}

void CredentialWriter::ask(std::optional<std::string> value) {
  std::unique_lock lock(mutex_);
  pending_ = std::move(value);
  ++asked_;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the write is made here, as it would be on the writer's thread.
      write_pending(lock);
      return;
    }
  }
  lock.unlock();
  changed_.notify_all();
}

void CredentialWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = asked_;
  if (!thread_.joinable()) write_pending(lock);
  changed_.wait(lock, [&] { return written_ >= target; });
}

bool CredentialWriter::take_set_failure() {
  std::lock_guard lock(mutex_);
  return std::exchange(set_failed_, false);
}

void CredentialWriter::on_set_failure(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::make_shared<const std::function<void()>>(std::move(hook));
}

void CredentialWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_.has_value() || stopping_; });
    if (!pending_) return;  // stopping, and nothing left to write
    write_pending(lock);
  }
}

void CredentialWriter::write_pending(std::unique_lock<std::mutex>& lock) {
  // One store call at a time: a second caller waits for the first to end.
  changed_.wait(lock, [&] { return !writing_; });
  if (!pending_) return;
  std::optional<std::string> value = std::move(*pending_);
  pending_.reset();
  const std::uint64_t serial = asked_;
  writing_ = true;
  lock.unlock();
  // A failed removal is dropped: the entry is gone at the latest when the token is refused.
  bool set_failed = false;
  if (!store_) {
    set_failed = value.has_value();
  } else if (value) {
    set_failed = !store_->set(kRefreshTokenKey, *value);
  } else {
    (void)store_->remove(kRefreshTokenKey);
  }
  lock.lock();
  if (set_failed) {
    // The mark first, so that the poll the hook wakes finds it; the write counts as ended
    // after the hook, so that a flush returns with the failure already announced.
    set_failed_ = true;
    const auto hook = hook_;
    lock.unlock();
    if (hook && *hook) (*hook)();
    lock.lock();
  }
  writing_ = false;
  written_ = serial;
  lock.unlock();
  changed_.notify_all();
  lock.lock();
}

}  // namespace reelhaul
