#include "view/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace reelhaul {
namespace {

TEST(FormatSizeShort, PicksTheUnitAndDecimalsByMagnitude) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
    const char* french;
  };
  const Case cases[] = {
      {0, "0 B", "0 o"},
      {999, "999 B", "999 o"},
      {1000, "1 kB", "1 Ko"},
      {1499, "1 kB", "1 Ko"},
      {1500, "2 kB", "2 Ko"},  // a tie goes to the even digit
      {2500, "2 kB", "2 Ko"},
      {999'999, "1000 kB", "1000 Ko"},  // not moved to the next unit after rounding
      {1'000'000, "1 MB", "1 Mo"},
      {45'600'000, "46 MB", "46 Mo"},
      {999'999'999, "1000 MB", "1000 Mo"},
      {1'000'000'000, "1.0 GB", "1,0 Go"},
      {4'250'000'000, "4.2 GB", "4,2 Go"},
      {4'350'000'000, "4.3 GB", "4,3 Go"},  // the double is just below 4.35
      {412'345'678'901, "412.3 GB", "412,3 Go"},
      {UINT64_MAX, "18446744073.7 GB", "18446744073,7 Go"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_size_short(c.bytes, Language::English), c.english) << c.bytes;
    EXPECT_EQ(format_size_short(c.bytes, Language::French), c.french) << c.bytes;
  }
  EXPECT_EQ(format_size_short(4'250'000'000, Language::German), "4,2 GB");
  EXPECT_EQ(format_size_short(512, Language::Spanish), "512 B");
}

TEST(FormatSizeShort, UsesTheCurrentLanguage) {
  EXPECT_EQ(format_size_short(2'000'000), "2 MB");
  set_current_language(Language::French);
  EXPECT_EQ(format_size_short(2'000'000), "2 Mo");
  set_current_language(static_cast<Language>(200));
  EXPECT_EQ(format_size_short(2'000'000), "2 MB");
  set_current_language(Language::English);
}

}  // namespace
}  // namespace reelhaul
