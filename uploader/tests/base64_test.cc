#include "lib/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhaul {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(Base64, RfcVectorsRoundTrip) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(as_text(*decoded), plain);
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const std::string text = base64_encode(bytes);
  EXPECT_EQ(text.size(), 344u);
  auto back = base64_decode(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);
}

TEST(Base64, StrictDecoderRefusesEveryOtherSpelling) {
  const char* refused[] = {
      " Zm9v",         // leading space
      "Zm9v ",         // trailing space
      "Zm9v\n",        // line break
      "Zm9",           // length not a multiple of 4
      "Zm9vYg",        // missing pad characters
      "Zm9vYg=",       // one pad missing
      "Zm9vYg===",     // surplus pad
      "Zm9vYg==Zg==",  // pad before the end
      "Zg=A",          // pad inside the last group
      "====",          // nothing but pad
      "Zh==",          // non-zero leftover bits (one byte)
      "Zm9=",          // non-zero leftover bits (two bytes)
      "Zm-v",          // URL-safe alphabet
      "Zm_v",
      "Zm9\xc3\xa9",  // non-ASCII
  };
  for (const char* text : refused) EXPECT_FALSE(base64_decode(text)) << '"' << text << '"';
}

TEST(Base64, TwentyByteDigestIsTwentyEightCharacters) {
  std::vector<std::uint8_t> digest(20, 0xff);
  const std::string text = base64_encode(digest);
  EXPECT_EQ(text, "//////////////////////////8=");
  auto back = base64_decode(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 20u);
}

}  // namespace
}  // namespace reelhaul
