// The program-wide image fetch queue: a cap on jobs running at once, a submit that never
// waits, stale work dropped unrun, and the session on screen served first.
#include "workspace/artwork_fetch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;

using testing::wait_for;

// Jobs that hold until the gate opens, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> done{0};
  std::vector<int> order;  // ids of finished jobs, under `mutex`

  std::function<void()> job(int id) {
    return [this, id] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      {
        std::unique_lock lock(mutex);
        // Opened by the test; the limit only ends a test whose code waits for a job.
        cv.wait_for(lock, testing::kWaitLimit, [&] { return open; });
        order.push_back(id);
      }
      --running;
      ++done;
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(ArtworkFetchQueue, NeverRunsMoreThanItsCapAndSubmitNeverWaits) {
  Gate gate;
  ArtworkFetchQueue queue;
  std::vector<std::shared_ptr<ArtworkTicket>> tickets;
  // 200 sessions, three images each, as a restore of a large data folder starts them.
  for (int s = 0; s < 200; ++s) {
    tickets.push_back(std::make_shared<ArtworkTicket>());
    for (int image = 0; image < 3; ++image)
      queue.submit(tickets.back(), 0, gate.job(s * 3 + image));
  }
  // Nothing waited for a job: with the gate closed, none can have finished.
  EXPECT_EQ(gate.done.load(), 0);
  ASSERT_TRUE(wait_for([&] { return gate.running.load() == 6; }));
  EXPECT_EQ(queue.running(), 6u);
  EXPECT_EQ(queue.waiting(), 594u);
  gate.release();
  ASSERT_TRUE(wait_for([&] { return gate.done.load() == 600; }));
  EXPECT_EQ(gate.peak.load(), 6);
  ASSERT_TRUE(wait_for([&] { return queue.running() == 0; }));
}

TEST(ArtworkFetchQueue, StaleAndOrphanedJobsAreDroppedUnrun) {
  Gate blocker;
  std::atomic<int> ran_current{0}, ran_stale{0}, ran_orphan{0};
  ArtworkFetchQueue queue(1);
  auto busy = std::make_shared<ArtworkTicket>();
  queue.submit(busy, 0, blocker.job(0));  // holds the only worker
  ASSERT_TRUE(wait_for([&] { return blocker.running.load() == 1; }));

  auto ticket = std::make_shared<ArtworkTicket>();
  auto orphan = std::make_shared<ArtworkTicket>();
  queue.submit(ticket, 0, [&] { ++ran_stale; });
  queue.submit(orphan, 0, [&] { ++ran_orphan; });
  ticket->epoch = 1;  // a newer image set: the queued job is stale
  queue.submit(ticket, 1, [&] { ++ran_current; });
  orphan.reset();  // its controller is gone
  EXPECT_EQ(queue.waiting(), 3u);

  blocker.release();
  ASSERT_TRUE(wait_for([&] { return ran_current.load() == 1 && queue.running() == 0; }));
  EXPECT_EQ(ran_stale.load(), 0);
  EXPECT_EQ(ran_orphan.load(), 0);
  EXPECT_EQ(queue.waiting(), 0u);
}

TEST(ArtworkFetchQueue, SessionOnScreenIsServedFirst) {
  Gate gate;
  ArtworkFetchQueue queue(1);
  auto holder = std::make_shared<ArtworkTicket>();
  queue.submit(holder, 0, gate.job(0));
  ASSERT_TRUE(wait_for([&] { return gate.running.load() == 1; }));
  auto a = std::make_shared<ArtworkTicket>();
  auto b = std::make_shared<ArtworkTicket>();
  queue.submit(a, 0, gate.job(1));
  queue.submit(a, 0, gate.job(2));
  queue.submit(b, 0, gate.job(3));
  queue.submit(b, 0, gate.job(4));
  queue.put_on_screen(b);
  gate.release();
  ASSERT_TRUE(wait_for([&] { return gate.done.load() == 5; }));
  std::lock_guard lock(gate.mutex);
  EXPECT_EQ(gate.order, (std::vector<int>{0, 3, 4, 1, 2}));
}

TEST(ArtworkFetchQueue, DestructionDropsWaitingJobsAndWaitsForRunningOnes) {
  Gate gate;
  std::atomic<int> waiting_ran{0};
  std::thread opener;
  {
    ArtworkFetchQueue queue(1);
    auto ticket = std::make_shared<ArtworkTicket>();
    queue.submit(ticket, 0, gate.job(0));
    queue.submit(ticket, 0, [&] { ++waiting_ran; });
    ASSERT_TRUE(wait_for([&] { return gate.running.load() == 1; }));
    opener = std::thread([&] {
      // Let the queue's destructor start before the running job ends.
      while (queue.waiting() != 0) std::this_thread::yield();
      gate.release();
    });
  }
  opener.join();
  EXPECT_EQ(gate.done.load(), 1);
  EXPECT_EQ(waiting_ran.load(), 0);
}

}  // namespace
}  // namespace reelhaul
