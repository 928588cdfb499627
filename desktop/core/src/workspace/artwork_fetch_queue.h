// The one queue through which every image fetch of the program runs, so that a data folder
// of hundreds of sessions never starts hundreds of downloads and decoders at once.
//
// - At most `max_running` jobs run at a time (six for the program's queue), each on a
//   short-lived worker thread; the rest wait in the queue.
// - `submit` never blocks: its callers hold the host lock. It takes the queue's own mutex only
//   to add the job, and starts a worker when fewer than `max_running` run.
// - A job belongs to one controller's image set, named by an `ArtworkTicket` that the
//   controller owns and the job only watches. When a worker picks a job whose controller is
//   gone or whose set has moved to a newer epoch, the job is dropped unrun.
// - The session on screen is served first: jobs of the ticket marked with `put_on_screen`
//   jump the queue; the others keep their order.
//
// Threads: `submit` and `put_on_screen` from any thread (the host lock's holder); jobs run on
// the workers, never under the queue's mutex. A job must not throw.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace reelhaul {

// The image set of one controller, shared by the controller and the jobs it queued: the
// controller raises `epoch` whenever earlier fetches become stale.
struct ArtworkTicket {
  std::atomic<std::uint64_t> epoch{0};
};

class ArtworkFetchQueue {
 public:
  static constexpr std::size_t kMaxRunning = 6;

  explicit ArtworkFetchQueue(std::size_t max_running = kMaxRunning);
  // Drops the waiting jobs and waits for the running ones to end.
  ~ArtworkFetchQueue();
  ArtworkFetchQueue(const ArtworkFetchQueue&) = delete;
  ArtworkFetchQueue& operator=(const ArtworkFetchQueue&) = delete;

  // The program's queue; lives as long as the process, since its workers are detached.
  static ArtworkFetchQueue& shared();

  // Queues `run` for the image set of `ticket` at `epoch`.
  void submit(const std::shared_ptr<ArtworkTicket>& ticket, std::uint64_t epoch,
              std::function<void()> run);

  // Marks the image set whose jobs go first (none: plain order).
  void put_on_screen(const std::shared_ptr<ArtworkTicket>& ticket);

  // Jobs waiting, and jobs running now (for tests and diagnostics).
  std::size_t waiting() const;
  std::size_t running() const;

 private:
  struct Job {
    std::weak_ptr<ArtworkTicket> ticket;
    std::uint64_t epoch = 0;
    std::function<void()> run;
  };

  void work();
  // Under `mutex_`: the next job to run, stale ones dropped on the way; none when empty.
  bool take(Job& job);

  const std::size_t max_running_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Job> waiting_;
  std::weak_ptr<ArtworkTicket> on_screen_;
  std::size_t running_ = 0;
  bool closing_ = false;
};

}  // namespace reelhaul
