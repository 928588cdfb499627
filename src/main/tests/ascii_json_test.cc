#include "shell/ascii_json.h"

#include <gtest/gtest.h>

namespace reelhaul {
namespace {

TEST(AsciiJson, WritesEveryCharacterBeyondAsciiAsAnEscape) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {.name = "ascii", .in = R"({"a":"x<&>\n"})", .out = R"({"a":"x<&>\n"})"},
      {.name = "two bytes", .in = "\"\xc3\xa9t\xc3\xa9\"", .out = R"("\u00e9t\u00e9")"},
      {.name = "three bytes", .in = "\xe2\x80\xa8", .out = R"(\u2028)"},
      {.name = "beyond the basic plane", .in = "\xf0\x9f\x8e\xac", .out = R"(\ud83c\udfac)"},
      {.name = "highest character", .in = "\xf4\x8f\xbf\xbf", .out = R"(\udbff\udfff)"},
      {.name = "nul", .in = std::string("a\0b", 3), .out = R"(a\u0000b)"},
      {.name = "stray continuation", .in = "a\x80z", .out = R"(a\ufffdz)"},
      {.name = "not a start byte", .in = "\xff", .out = R"(\ufffd)"},
      {.name = "cut at the end", .in = "a\xe2\x80", .out = R"(a\ufffd\ufffd)"},
      {.name = "cut inside", .in = "\xc3z", .out = R"(\ufffdz)"},
      {.name = "overlong", .in = "\xc0\xaf\xe0\x80\xaf", .out = R"(\ufffd\ufffd\ufffd\ufffd\ufffd)"},
      {.name = "surrogate", .in = "\xed\xa0\x80", .out = R"(\ufffd\ufffd\ufffd)"},
      {.name = "beyond unicode", .in = "\xf4\x90\x80\x80", .out = R"(\ufffd\ufffd\ufffd\ufffd)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = ascii_json(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(is_ascii_text(out));
    // The input counts as ASCII text exactly when it comes out unchanged; so the nul case, whose
    // bytes are all below 0x80 but which is escaped, must not count as ASCII text.
    EXPECT_EQ(is_ascii_text(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace reelhaul
