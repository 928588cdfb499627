#include "shell/bounded_read_store.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/thread_name.h"

namespace reelhaul {

using ReadAnswer = std::expected<std::optional<std::string>, std::string>;

// Shared with the read threads, which may outlive the store.
struct BoundedReadStore::Waits {
  std::mutex mutex;
  std::condition_variable answered;
  bool given_up = false;
};

namespace {

struct Read {
  std::optional<ReadAnswer> answer;  // under Waits::mutex
};

ReadAnswer program_ended() {
  return std::unexpected(std::string("the program ended before the keyring answered"));
}

}  // namespace

BoundedReadStore::BoundedReadStore(std::shared_ptr<CredentialStore> inner,
                                   std::chrono::milliseconds limit)
    : inner_(std::move(inner)), limit_(limit), waits_(std::make_shared<Waits>()) {}

ReadAnswer BoundedReadStore::get(std::string_view key) {
  {
    // Once given up on, the keyring is not asked again: a read that answered at once would
    // otherwise still come through, and each would leave a thread behind as the program ends.
    std::lock_guard lock(waits_->mutex);
    if (waits_->given_up) return program_ended();
  }
  auto read = std::make_shared<Read>();
  try {
    std::thread([inner = inner_, waits = waits_, read, key = std::string(key)] {
      name_this_thread("keyring-read");
      ReadAnswer answer = inner->get(key);
      {
        std::lock_guard lock(waits->mutex);
        read->answer = std::move(answer);
      }
      waits->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return inner_->get(key);
  }
  std::unique_lock lock(waits_->mutex);
  waits_->answered.wait_for(lock, limit_, [&] { return read->answer || waits_->given_up; });
  // Given up on first: an answer that came in the same moment is dropped as a late one is.
  if (waits_->given_up) return program_ended();
  if (read->answer) return std::move(*read->answer);
  lock.unlock();
  // The account discards a read's failure (it starts signed out); this one says why.
  std::fprintf(stderr,
               "Reelhaul: the keyring has not answered within %lld ms; the sign-in it holds is "
               "not used in this run\n",
               static_cast<long long>(limit_.count()));
  std::fflush(stderr);
  return std::unexpected("the keyring has not answered within " + std::to_string(limit_.count()) +
                         " ms");
}

std::expected<void, std::string> BoundedReadStore::set(std::string_view key,
                                                       std::string_view value) {
  return inner_->set(key, value);
}

std::expected<void, std::string> BoundedReadStore::remove(std::string_view key) {
  return inner_->remove(key);
}

void BoundedReadStore::give_up() {
  {
    std::lock_guard lock(waits_->mutex);
    waits_->given_up = true;
  }
  waits_->answered.notify_all();
}

}  // namespace reelhaul
