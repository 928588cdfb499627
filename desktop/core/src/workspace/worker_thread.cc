#include "workspace/worker_thread.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace reelhaul {
namespace {

std::atomic<bool> g_fail_starts{false};

}  // namespace

bool start_detached(std::function<void()> body) {
  if (g_fail_starts.load()) return false;
  try {
    std::thread thread([body = std::move(body)]() noexcept {
      try {
        body();
      } catch (...) {
        // A worker reports only by posting; an escaping exception is dropped here.
      }
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void fail_thread_starts_for_testing(bool fail) {
  g_fail_starts.store(fail);
}

}  // namespace reelhaul
