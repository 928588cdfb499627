#include "gtk/heap_scavenger.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

namespace reelhaul::gtk {
namespace {

// Nanoseconds a freed page lies unused before it is returned.
constexpr const char* kUnusedForSymbol = "pas_scavenger_max_epoch_delta";
constexpr std::int64_t kUnusedForDefault = 300'000'000;
constexpr std::int64_t kUnusedForRelaxed = 2'000'000'000;
// Milliseconds between two looks, as a double.
constexpr const char* kPeriodSymbol = "pas_scavenger_period_in_milliseconds";
constexpr double kPeriodDefault = 100.0;
constexpr double kPeriodRelaxed = 1000.0;

template <typename T>
T* variable(const char* name) {
  void* found = dlsym(RTLD_DEFAULT, name);
  if (found == nullptr || reinterpret_cast<std::uintptr_t>(found) % alignof(T) != 0) return nullptr;
  return static_cast<T*>(found);
}

}  // namespace

ScavengerPace relax_heap_scavenger() {
  auto* unused_for = variable<std::int64_t>(kUnusedForSymbol);
  auto* period = variable<double>(kPeriodSymbol);
  if (unused_for == nullptr || period == nullptr) return ScavengerPace::Unknown;
  // The scavenger's thread may be reading them: plain aligned stores, never torn.
  std::atomic_ref<std::int64_t> unused_for_ref(*unused_for);
  std::atomic_ref<double> period_ref(*period);
  const std::int64_t unused_for_now = unused_for_ref.load(std::memory_order_relaxed);
  const double period_now = period_ref.load(std::memory_order_relaxed);
  if (unused_for_now == kUnusedForRelaxed && period_now == kPeriodRelaxed) {
    return ScavengerPace::AlreadySet;
  }
  if (unused_for_now != kUnusedForDefault || period_now != kPeriodDefault) {
    return ScavengerPace::Unknown;
  }
  unused_for_ref.store(kUnusedForRelaxed, std::memory_order_relaxed);
  period_ref.store(kPeriodRelaxed, std::memory_order_relaxed);
  return ScavengerPace::Relaxed;
}

void trim_heap_in_background() {
  static std::atomic<bool> trimming{false};
  if (trimming.exchange(true)) return;
  try {
    std::thread([] {
      (void)malloc_trim(0);
      trimming.store(false);
    }).detach();
  } catch (const std::system_error&) {
    trimming.store(false);  // no thread now: the next let-go tries again
  }
}

}  // namespace reelhaul::gtk
