// Large text buffers that are about to be filled: asks the kernel to back them with huge pages.
// A View's JSON of a long account is tens of MB written into a fresh buffer on every
// publication; faulted in 4 KiB at a time, such a buffer measured about 5 ms of processor time
// per MB in a virtual machine (the copy itself under 0.1 ms per MB), and far less with 2 MiB
// pages. Only a buffer's whole 2 MiB pages inside its capacity are advised, so no memory
// beyond the buffer's own is affected; where the kernel does not offer huge pages on advice,
// nothing changes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace reelhaul {

// Buffers below this are left alone: too few pages to be worth a system call.
inline constexpr std::size_t kHugePageBufferBytes = 8u << 20;

// Advises the pages of `buffer`'s reserved capacity, before it is filled.
inline void advise_huge_pages(const std::string& buffer) {
  if (buffer.capacity() < kHugePageBufferBytes) return;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + buffer.capacity()) & ~(kHugePage - 1);
  // Advice only: a kernel without it answers EINVAL and the buffer is filled as before.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace reelhaul
