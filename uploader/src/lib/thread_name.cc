/*
 * Names the calling thread with pthread_setname_np, first copying at most 15 bytes of the name
 * into a zeroed 16-byte buffer.
 */
#include "lib/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace reelhaul {

void name_this_thread(std::string_view name) {
  std::array<char, 16> kept{};
  // The last byte stays zero as terminator: a 20-byte name keeps its first 15.
  const std::size_t size = std::min(name.size(), kept.size() - 1);
  std::copy_n(name.data(), size, kept.data());
  (void)pthread_setname_np(pthread_self(), kept.data());
}

}  // namespace reelhaul
