#include "lib/unicode.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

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

// Plain ASCII is mapped without ICU; it must map exactly as ICU's root locale does.
TEST(Unicode, AsciiCaseMappingAgreesWithIcu) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::string lower(ascii.size(), '\0');
  std::string upper(ascii.size(), '\0');
  const auto size = static_cast<int32_t>(ascii.size());
  EXPECT_EQ(ucasemap_utf8ToLower(map, lower.data(), size, ascii.data(), size, &status), size);
  EXPECT_EQ(ucasemap_utf8ToUpper(map, upper.data(), size, ascii.data(), size, &status), size);
  ucasemap_close(map);
  ASSERT_FALSE(U_FAILURE(status));
  EXPECT_EQ(to_lower(ascii), lower);
  EXPECT_EQ(to_upper(ascii), upper);
  // One byte outside ASCII sends the whole text through ICU: the Kelvin sign becomes "k".
  EXPECT_EQ(to_lower("DOLBY \xe2\x84\xaa"), "dolby k");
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
