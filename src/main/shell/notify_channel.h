// The wake-up channel between everything that may change the workspace and the publisher.
//
// An unbounded multi-producer, single-consumer channel whose messages carry nothing: a message
// only says "the workspace may have changed". Senders are copyable handles; sending never
// blocks and fails (ignored by every caller) once the receiver is gone or a sender has closed
// the channel. The receiver is
// move-only and belongs to the publisher thread. Every operation is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace reelhaul {

struct NotifyState;

// What waiting on the channel gave.
enum class NotifyWait : std::uint8_t { Message, Timeout, Closed };

class NotifySender {
 public:
  NotifySender(const NotifySender& other);
  NotifySender& operator=(const NotifySender& other);
  NotifySender(NotifySender&& other) noexcept;
  NotifySender& operator=(NotifySender&& other) noexcept;
  ~NotifySender();

  // Queues one message; false when the receiver is gone or the channel is closed (callers
  // ignore it).
  bool send() const;
  // Closes the channel for every end: queued messages are dropped, the receiver sees Closed at
  // once although senders remain, and every later send fails. For the program's exit, where
  // senders live on in workers and jobs that are not waited for.
  void close() const;

 private:
  friend struct NotifyChannel;
  explicit NotifySender(std::shared_ptr<NotifyState> state);
  void release();
  std::shared_ptr<NotifyState> state_;
};

// Where the publisher waits. An interface so that the publisher's throttle can be driven by a
// scripted source on a fake clock in tests.
class NotifySource {
 public:
  virtual ~NotifySource() = default;
  // Takes one queued message, waiting for at most `at_most` (for ever when none). Closed once
  // nothing is queued and every sender is gone.
  virtual NotifyWait wait(std::optional<std::chrono::nanoseconds> at_most) = 0;
  // Takes one queued message without waiting: Message, or Timeout when nothing is queued, or
  // Closed when nothing is queued and every sender is gone.
  virtual NotifyWait try_take() = 0;
};

class NotifyReceiver final : public NotifySource {
 public:
  NotifyReceiver(NotifyReceiver&&) noexcept;
  NotifyReceiver& operator=(NotifyReceiver&&) noexcept;
  NotifyReceiver(const NotifyReceiver&) = delete;
  NotifyReceiver& operator=(const NotifyReceiver&) = delete;
  ~NotifyReceiver() override;

  NotifyWait wait(std::optional<std::chrono::nanoseconds> at_most) override;
  NotifyWait try_take() override;

 private:
  friend struct NotifyChannel;
  explicit NotifyReceiver(std::shared_ptr<NotifyState> state);
  std::shared_ptr<NotifyState> state_;
};

struct NotifyChannel {
  NotifySender sender;
  NotifyReceiver receiver;
  static NotifyChannel create();
};

}  // namespace reelhaul
