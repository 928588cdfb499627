// Counts what one thread allocates through operator new, for tests that hold a reader to a
// memory bound: a count of bytes, not a reading of the resident set, so the sanitizers and a
// busy machine do not change it.
//
// This header DEFINES the replaceable global operator new and delete: include it in exactly
// one source file of a test program of its own, never in a library. Every block carries a
// 16-byte header with its size and the meter that counted it; a block is counted when the
// thread that made the meter allocates it while the meter lives, and uncounted when any
// thread frees it. Aligned (over-aligned type) allocations are not counted.
//
// A meter has a budget: an allocation that would take its live bytes over it throws
// std::bad_alloc instead (and the meter remembers it), so a reader that would take gigabytes
// fails at the budget instead of taking the machine's memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace reelhaul::testing {

namespace allocation_meter_detail {

struct alignas(16) Header {
  std::size_t size;
  std::uint64_t meter;  // 0: not counted
};
static_assert(sizeof(Header) == 16);

inline std::atomic<std::uint64_t> current_meter{0};  // the live meter's serial, 0 for none
inline std::atomic<std::uint64_t> last_meter{0};
inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};
inline std::atomic<std::size_t> budget{0};
inline std::atomic<bool> refused{false};
inline thread_local std::uint64_t thread_meter = 0;  // the meter this thread counts for

inline void* allocate(std::size_t size) {
  const std::uint64_t meter = thread_meter;
  if (meter != 0 && meter == current_meter.load()) {
    const std::size_t now = live.fetch_add(size) + size;
    if (now > budget.load()) {
      live.fetch_sub(size);
      refused.store(true);
      return nullptr;
    }
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  void* raw = std::malloc(sizeof(Header) + (size == 0 ? 1 : size));
  if (raw == nullptr) {
    if (meter != 0) live.fetch_sub(size);
    return nullptr;
  }
  auto* h = static_cast<Header*>(raw);
  h->size = size;
  h->meter = meter != 0 && meter == current_meter.load() ? meter : 0;
  return h + 1;
}

inline void release(void* p) {
  if (p == nullptr) return;
  auto* h = static_cast<Header*>(p) - 1;
  if (h->meter != 0 && h->meter == current_meter.load()) live.fetch_sub(h->size);
  std::free(h);
}

}  // namespace allocation_meter_detail

// One measurement on the calling thread; one meter at a time in the program.
class AllocationMeter {
 public:
  explicit AllocationMeter(std::size_t budget_bytes) {
    namespace d = allocation_meter_detail;
    d::live = 0;
    d::peak = 0;
    d::refused = false;
    d::budget = budget_bytes;
    serial_ = d::last_meter.fetch_add(1) + 1;
    d::current_meter = serial_;
    d::thread_meter = serial_;
  }
  ~AllocationMeter() {
    namespace d = allocation_meter_detail;
    d::thread_meter = 0;
    d::current_meter = 0;
  }
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // Most bytes live at once that this meter counted.
  std::size_t peak() const { return allocation_meter_detail::peak.load(); }
  // Bytes this meter counted that are still live.
  std::size_t live() const { return allocation_meter_detail::live.load(); }
  // Whether an allocation was refused for the budget.
  bool over_budget() const { return allocation_meter_detail::refused.load(); }

 private:
  std::uint64_t serial_ = 0;
};

}  // namespace reelhaul::testing

void* operator new(std::size_t size) {
  if (void* p = reelhaul::testing::allocation_meter_detail::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = reelhaul::testing::allocation_meter_detail::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return reelhaul::testing::allocation_meter_detail::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return reelhaul::testing::allocation_meter_detail::allocate(size);
}
void operator delete(void* p) noexcept {
  reelhaul::testing::allocation_meter_detail::release(p);
}
void operator delete[](void* p) noexcept {
  reelhaul::testing::allocation_meter_detail::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  reelhaul::testing::allocation_meter_detail::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  reelhaul::testing::allocation_meter_detail::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  reelhaul::testing::allocation_meter_detail::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  reelhaul::testing::allocation_meter_detail::release(p);
}
