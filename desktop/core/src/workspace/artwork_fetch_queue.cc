#include "workspace/artwork_fetch_queue.h"

#include <system_error>
#include <thread>

#include "lib/thread_name.h"

namespace reelhaul {

ArtworkFetchQueue::ArtworkFetchQueue(std::size_t max_running)
    : max_running_(max_running == 0 ? 1 : max_running) {}

ArtworkFetchQueue::~ArtworkFetchQueue() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  waiting_.clear();
  idle_.wait(lock, [&] { return running_ == 0; });
}

ArtworkFetchQueue& ArtworkFetchQueue::shared() {
  // Never destroyed: detached workers may still be finishing a job when the process exits.
  static auto* queue = new ArtworkFetchQueue(kMaxRunning);
  return *queue;
}

void ArtworkFetchQueue::submit(const std::shared_ptr<ArtworkTicket>& ticket, std::uint64_t epoch,
                               std::function<void()> run) {
  std::lock_guard lock(mutex_);
  if (closing_ || !ticket || !run) return;
  waiting_.push_back({ticket, epoch, std::move(run)});
  if (running_ >= max_running_) return;
  ++running_;
  try {
    std::thread([this] {
      name_this_thread("artwork");
      work();
    }).detach();
  } catch (const std::system_error&) {
    // No thread now: the job waits for the next worker, started by a later submit or kept
    // going by one that is running.
    --running_;
    if (running_ == 0) idle_.notify_all();
  }
}

void ArtworkFetchQueue::put_on_screen(const std::shared_ptr<ArtworkTicket>& ticket) {
  std::lock_guard lock(mutex_);
  on_screen_ = ticket;
}

std::size_t ArtworkFetchQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t ArtworkFetchQueue::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool ArtworkFetchQueue::take(Job& job) {
  auto on_screen = on_screen_.lock();
  auto chosen = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto ticket = it->ticket.lock();
    if (!ticket || ticket->epoch.load() != it->epoch) {
      it = waiting_.erase(it);
      continue;
    }
    if (chosen == waiting_.end()) chosen = it;
    if (on_screen && ticket == on_screen) {
      chosen = it;
      break;
    }
    ++it;
  }
  if (chosen == waiting_.end()) return false;
  job = std::move(*chosen);
  waiting_.erase(chosen);
  return true;
}

void ArtworkFetchQueue::work() {
  while (true) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (closing_ || !take(job)) {
        --running_;
        if (running_ == 0) idle_.notify_all();
        return;
      }
    }
    try {
      job.run();
    } catch (...) {
      // A job reports only by posting; one that fails abruptly just gives no image.
    }
  }
}

}  // namespace reelhaul
