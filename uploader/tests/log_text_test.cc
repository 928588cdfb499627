/*
 * Checks that log_text turns outside text into one bounded, printable log line. Control bytes,
 * escape sequences, C1 controls and stray non-UTF-8 bytes become visible escapes, a backslash is
 * doubled so it cannot fake one, and text longer than kQuotedReceiverTextBytes input bytes is cut
 * at a whole character and ends with the ellipsis.
 */
#include "transfer/log_text.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/json.h"
#include "transfer/arrival_check.h"

namespace reelhaul {
namespace {

TEST(LogTextTest, OutsideTextIsCutAndItsControlCharactersEscaped) {
  const std::string ellipsis(kEllipsis);
  // 511 bytes, then a two-byte character that the cut would split.
  const std::string split = std::string(511, 'a') + "é" + "tail";
  struct Case {
    std::string name;
    std::string text;
    std::string logged;
  };
  // The cut counts input bytes before escaping: in the last case the newline at the final allowed
  // byte is escaped to two characters and everything after it is dropped.
  const Case cases[] = {
      {.name = "plain text stays", .text = "Cinéma Lumière 7", .logged = "Cinéma Lumière 7"},
      {.name = "a forged line",
       .text = "Studio\nReelhaul: FAKE LOG LINE injected",
       .logged = "Studio\\nReelhaul: FAKE LOG LINE injected"},
      {.name = "terminal cleared and cursor homed",
       .text = "\x1b[2J\x1b[HStudio",
       .logged = "\\x1b[2J\\x1b[HStudio"},
      {.name = "terminal title set",
       .text = "\x1b]0;owned\x07Studio",
       .logged = "\\x1b]0;owned\\x07Studio"},
      {.name = "carriage return, tab, NUL and DEL",
       .text = std::string("a\rb\tc\0d\x7f", 8),
       .logged = "a\\rb\\tc\\x00d\\x7f"},
      {.name = "a C1 control (CSI) as a character",
       .text = "a\xc2\x9b"
               "2Jb",
       .logged = "a\\u009b2Jb"},
      {.name = "a byte that starts no UTF-8 character",
       .text = "a\x9b"
               "2J\xff",
       .logged = "a\\x9b2J\\xff"},
      {.name = "a backslash cannot pass for an escape",
       .text = "a\\x1b",
       .logged = "a\\\\x1b"},
      {.name = "a text of exactly the bound stays whole",
       .text = std::string(kQuotedReceiverTextBytes, 'x'),
       .logged = std::string(kQuotedReceiverTextBytes, 'x')},
      {.name = "a line of a megabyte is cut at the bound",
       .text = std::string(1'020'576, 'x'),
       .logged = std::string(kQuotedReceiverTextBytes, 'x') + ellipsis},
      {.name = "the cut keeps whole characters",
       .text = split,
       .logged = std::string(511, 'a') + ellipsis},
      {.name = "control characters past the cut are gone, those before it escaped",
       .text = std::string(kQuotedReceiverTextBytes - 1, 'x') + "\n\n\x1b[2J",
       .logged = std::string(kQuotedReceiverTextBytes - 1, 'x') + "\\n" + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string logged = log_text(c.text);
    EXPECT_EQ(logged, c.logged);
    // Whatever the text, the log gets one bounded line without a control byte.
    EXPECT_LE(logged.size(), 4 * kQuotedReceiverTextBytes + kEllipsis.size());
    // Bytes at or above 0x80 may remain, since valid UTF-8 such as é is kept as is.
    for (const char byte : logged) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 && b != 0x7f) << static_cast<int>(b);
    }
  }
}

}  // namespace
}  // namespace reelhaul
