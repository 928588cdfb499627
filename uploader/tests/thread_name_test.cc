#include "lib/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <string>
#include <thread>

namespace reelhaul {
namespace {

// The name a fresh thread carries after naming itself, as a thread listing shows it.
std::string named_as(const std::string& name) {
  std::string shown;
  std::thread([&] {
    name_this_thread(name);
    std::array<char, 64> buffer{};
    if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) == 0) shown = buffer.data();
  }).join();
  return shown;
}

TEST(ThreadName, AThreadCarriesItsNameCutToWhatTheSystemKeeps) {
  const std::pair<std::string, std::string> cases[] = {
      {"publisher", "publisher"},
      {"part-record", "part-record"},
      {"fifteen-bytes-x", "fifteen-bytes-x"},
      // The system refuses a longer name outright; it is cut rather than lost.
      {"sixteen-bytes-xy", "sixteen-bytes-x"},
      {"a name of thirty-two bytes long.", "a name of thirt"},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(named_as(given), shown) << given;
}

}  // namespace
}  // namespace reelhaul
