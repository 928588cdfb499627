// SipHash-1-3 with the zero key against reference values of an independent implementation.
#include "lib/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace reelhaul {
namespace {

// Builds the n-byte message whose byte i holds the value i, so n = 3 gives 00 01 02 and n = 0
// gives an empty string.
std::string counting_bytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// The lengths straddle the 8-byte block of SipHash: 7, 8, 9, 15, 16 and 17 leave 7, 0 or 1 bytes
// in the final partial block, so every tail path is reached, and 63 leaves a tail of 7 after seven
// full blocks.
TEST(SipHash13, ReferenceValuesForEveryTailLength) {
  struct Case {
    std::size_t length;  // of the message 00 01 02 ...
    std::uint64_t hash;
  };
  const Case cases[] = {
      {.length = 1, .hash = 0x68a914128e01e473},  {.length = 7, .hash = 0x2f098ab0c751325a},
      {.length = 8, .hash = 0xead411e67ebe2eea},  {.length = 9, .hash = 0x75927f9d95124362},
      {.length = 15, .hash = 0xf30eb725bb91c9ea}, {.length = 16, .hash = 0x8972188433a5c5b7},
      {.length = 17, .hash = 0x4883c49a2c009c1d}, {.length = 63, .hash = 0x385d3e39e5f37359},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string message = counting_bytes(c.length);
    SipHasher13 whole;
    whole.write(message);
    EXPECT_EQ(whole.finish(), c.hash);
    // The same bytes fed in uneven pieces give the same hash.
    SipHasher13 pieces;
    // The step runs 1, 2, …, 13 and then starts again at 1, so writes begin at offsets 0, 1, 3, 6,
    // 10, 15, … and pieces start and end inside blocks; substr shortens the last piece at the
    // message end.
    for (std::size_t at = 0, step = 1; at < message.size(); at += step, step = step % 13 + 1) {
      pieces.write(std::string_view(message).substr(at, step));
    }
    EXPECT_EQ(pieces.finish(), c.hash);
  }
}

TEST(SipHash13, ReferenceValuesWithAKey) {
  // Key 00 01 ... 0f, as the text index uses keys; message 00 01 ... of each length.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {.length = 0, .hash = 0xabac0158050fc4dc},  {.length = 7, .hash = 0xd3927d989bb11140},
      {.length = 8, .hash = 0x369095118d299a8e},  {.length = 23, .hash = 0x525a0e7fdae6c123},
      {.length = 63, .hash = 0x9d199062b7bbb3a8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SipHasher13 h(k0, k1);
    h.write(counting_bytes(c.length));
    EXPECT_EQ(h.finish(), c.hash);
  }
}

// The two writes make the text list followed by one 0xFF byte; the second check keeps the low 53
// bits, so 2703215559671357488 masked with 2^53 − 1 gives 1055783249059888, a value every double
// holds exactly.
TEST(SipHash13, TheListTextOfTheArtworkGeneration) {
  SipHasher13 h;
  h.write("list");
  h.write("\xFF");
  EXPECT_EQ(h.finish(), 2703215559671357488ULL);
  EXPECT_EQ(h.finish() & ((std::uint64_t{1} << 53) - 1), 1055783249059888ULL);
}

// Writing one more byte 08 after finish makes the 9-byte message 00 … 08, whose hash is the
// length-9 case above, so finish leaves the running state untouched.
TEST(SipHash13, FinishDoesNotEndTheStream) {
  SipHasher13 h;
  h.write(counting_bytes(8));
  (void)h.finish();
  h.write(std::string(1, '\x08'));
  EXPECT_EQ(h.finish(), 0x75927f9d95124362ULL);
}

}  // namespace
}  // namespace reelhaul
