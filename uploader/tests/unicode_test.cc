#include "lib/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhaul {
namespace {

TEST(Unicode, Utf8ValidationIsStrict) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("plain ascii"));
  EXPECT_TRUE(is_utf8("caf\xc3\xa9 \xf0\x9f\x8e\xac"));
  const char* bad[] = {
      "\xc0\x80",          // overlong NUL
      "\xe0\x80\xaf",      // overlong slash
      "\xed\xa0\x80",      // surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "ab\xc3",            // truncated at the end
      "\x80",              // lone continuation byte
      "\xff\xfe",          // a UTF-16 byte-order mark
  };
  for (const char* s : bad) EXPECT_FALSE(is_utf8(s)) << s;
  auto st = check_utf8("ab\xc3(");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("offset 2"), std::string::npos) << st.error().message();
}

TEST(Unicode, NfcComposesAndKeepsNormalizedText) {
  auto composed = to_nfc("e\xcc\x81t\xc3\xa9");  // e + combining acute, then precomposed é
  ASSERT_TRUE(composed);
  EXPECT_EQ(*composed, "\xc3\xa9t\xc3\xa9");
  EXPECT_FALSE(is_nfc("e\xcc\x81"));
  EXPECT_TRUE(is_nfc("\xc3\xa9"));
  EXPECT_TRUE(is_nfc("reel1/video.mxf"));
  EXPECT_FALSE(to_nfc("\xc3"));
  EXPECT_FALSE(is_nfc("\xc3"));
}

TEST(Unicode, FullCaseMapping) {
  EXPECT_EQ(to_lower("FEATURE"), "feature");
  EXPECT_EQ(to_lower("\xc3\x89"
                     "COLE"),
            "\xc3\xa9"
            "cole");                             // ÉCOLE
  EXPECT_EQ(to_lower("\xc4\xb0"), "i\xcc\x87");  // İ -> i + combining dot
  EXPECT_EQ(to_upper("stra\xc3\x9f"
                     "e"),
            "STRASSE");  // ß -> SS
  EXPECT_EQ(to_upper("fran\xc3\xa7"
                     "ais"),
            "FRAN\xc3\x87"
            "AIS");
  EXPECT_EQ(to_lower(""), "");
}

TEST(Unicode, WhiteSpaceFollowsTheUnicodeProperty) {
  EXPECT_TRUE(is_white_space(U' '));
  EXPECT_TRUE(is_white_space(U'\t'));
  EXPECT_TRUE(is_white_space(U'\u0085'));
  EXPECT_TRUE(is_white_space(U'\u00a0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200b'));  // zero width space is not White_Space
  EXPECT_FALSE(is_white_space(U'\ufeff'));
  EXPECT_EQ(trim_white_space(" \t\xc2\xa0"
                             "abc d\xe3\x80\x80\n"),
            "abc d");
  EXPECT_EQ(trim_white_space("\xe2\x80\x8b"
                             "x"),
            "\xe2\x80\x8b"
            "x");
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space("\xc3\xa9"), "\xc3\xa9");
  const auto pieces = split_white_space("  24 \xc2\xa0 1\n");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "24");
  EXPECT_EQ(pieces[1], "1");
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

TEST(Unicode, AlphanumericCoversLettersAndNumbers) {
  EXPECT_TRUE(is_alphanumeric(U'a'));
  EXPECT_TRUE(is_alphanumeric(U'\u00e7'));
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'\u00bd'));  // vulgar fraction one half (No)
  EXPECT_TRUE(is_alphanumeric(U'\u4e2d'));
  EXPECT_FALSE(is_alphanumeric(U'.'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_FALSE(is_alphanumeric(U' '));
}

}  // namespace
}  // namespace reelhaul
