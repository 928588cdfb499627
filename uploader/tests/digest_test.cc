/*
 * Checks the one-shot sha1 and md5 functions and the streaming Sha1 and Md5 hashers against
 * published test vectors, in lowercase hex. Streamed input, fed in pieces of growing size, must
 * give the same digest as the one-shot call. A hasher gives a digest from finish only once, and a
 * moved-to hasher carries on from the bytes the moved-from one had taken.
 */
#include "lib/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhaul {
namespace {

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input;
    std::string sha1;
    std::string md5;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
       "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : cases) {
    auto s = sha1(c.input);
    auto m = md5(c.input);
    ASSERT_TRUE(s && m) << c.input;
    EXPECT_EQ(hex_lower(*s), c.sha1) << c.input;
    EXPECT_EQ(hex_lower(*m), c.md5) << c.input;
  }
}

TEST(Digest, StreamingEqualsOneShotWhateverTheSplit) {
  // One million "a": the FIPS 180 long-message vector, fed in uneven pieces.
  const std::string input(1'000'000, 'a');
  Sha1 s;
  Md5 m;
  std::size_t pos = 0;
  for (std::size_t step = 1; pos < input.size(); step = step * 3 + 1) {
    const std::size_t n = std::min(step, input.size() - pos);
    s.update(input.data() + pos, n);
    // Md5 takes the string_view form of update and Sha1 the pointer-and-length form, so both
    // overloads are exercised.
    m.update(std::string_view(input).substr(pos, n));
    pos += n;
  }
  auto sd = s.finish();
  auto md = m.finish();
  ASSERT_TRUE(sd && md);
  EXPECT_EQ(hex_lower(*sd), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(hex_lower(*md), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Digest, FinishingTwiceFails) {
  Sha1 s;
  s.update("abc");
  ASSERT_TRUE(s.finish());
  // After the first finish the hasher refuses a second one, so the result tests false.
  EXPECT_FALSE(s.finish());
}

TEST(Digest, MovedHasherKeepsItsState) {
  Sha1 a;
  a.update("ab");
  Sha1 b = std::move(a);
  // b holds the state of "ab", so adding "c" must give the same digest as sha1("abc") above.
  b.update("c");
  auto d = b.finish();
  ASSERT_TRUE(d);
  EXPECT_EQ(hex_lower(*d), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace reelhaul
