/*
 * Starts named, detached threads whose body can never let an exception escape; a failed start (a
 * system error, an allocation failure or the test switch) returns false.
 */
#include "workspace/worker_thread.h"

#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/thread_name.h"

namespace reelhaul {
namespace {

// Test switch read by every start.
std::atomic<bool> g_fail_starts{false};

}  // namespace

bool start_detached(std::string_view name, std::function<void()> body) {
  if (g_fail_starts.load()) return false;
  try {
    // The name is copied into a std::string because the view need not outlive this call, and the
    // thread runs after it returns.
    std::thread thread([name = std::string(name), body = std::move(body)]() noexcept {
      name_this_thread(name);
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
