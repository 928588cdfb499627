/*
 * Implements the wake-up channel as a count of queued messages, a count of live senders and two
 * flags, all in one NotifyState that every handle shares and that its mutex guards. Each sender
 * copy raises the sender count and release lowers it, so the receiver learns when every sender is
 * gone. The receiver's destructor clears receiver_alive, after which sends fail. A wait ends on a
 * queued message, on no senders left, or on close.
 */
#include "shell/notify_channel.h"

#include <condition_variable>
#include <mutex>

namespace reelhaul {

struct NotifyState {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t queued = 0;
  std::uint64_t senders = 0;
  bool receiver_alive = true;
  bool closed = false;
};

NotifySender::NotifySender(std::shared_ptr<NotifyState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

NotifySender::NotifySender(const NotifySender& other) : NotifySender(other.state_) {}

NotifySender& NotifySender::operator=(const NotifySender& other) {
  if (this != &other) {
    // Copies first and then move-assigns, so the old state is released once and the new state's
    // count is raised once.
    NotifySender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Takes over the other's place in the count without raising it; the moved-from sender holds
// nothing, so its release does nothing.
NotifySender::NotifySender(NotifySender&& other) noexcept : state_(std::move(other.state_)) {}

NotifySender& NotifySender::operator=(NotifySender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

NotifySender::~NotifySender() {
  release();
}

void NotifySender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // The receiver may be waiting for the last sender to go.
  state_->cv.notify_all();
  state_.reset();
}

bool NotifySender::send() const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->closed) return false;
    ++state_->queued;
  }
  state_->cv.notify_one();
  return true;
}

void NotifySender::close() const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->queued = 0;
  }
  state_->cv.notify_all();
}

NotifyReceiver::NotifyReceiver(std::shared_ptr<NotifyState> state) : state_(std::move(state)) {}
NotifyReceiver::NotifyReceiver(NotifyReceiver&&) noexcept = default;
NotifyReceiver& NotifyReceiver::operator=(NotifyReceiver&&) noexcept = default;

NotifyReceiver::~NotifyReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
}

NotifyWait NotifyReceiver::wait(std::optional<std::chrono::nanoseconds> at_most) {
  std::unique_lock lock(state_->mutex);
  auto ready = [&] { return state_->queued > 0 || state_->senders == 0 || state_->closed; };
  if (at_most) {
    if (!state_->cv.wait_for(lock, *at_most, ready)) return NotifyWait::Timeout;
  } else {
    state_->cv.wait(lock, ready);
  }
  // Messages still queued are handed out before Closed: with two queued and the last sender gone,
  // wait gives Message, Message, then Closed. Close empties the queue, so after it wait gives
  // Closed at once.
  if (state_->queued == 0) return NotifyWait::Closed;
  --state_->queued;
  return NotifyWait::Message;
}

NotifyWait NotifyReceiver::try_take() {
  std::lock_guard lock(state_->mutex);
  if (state_->queued == 0) {
    return state_->senders == 0 || state_->closed ? NotifyWait::Closed : NotifyWait::Timeout;
  }
  --state_->queued;
  return NotifyWait::Message;
}

NotifyChannel NotifyChannel::create() {
  auto state = std::make_shared<NotifyState>();
  return NotifyChannel{NotifySender(state), NotifyReceiver(state)};
}

}  // namespace reelhaul
