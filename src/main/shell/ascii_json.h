// JSON text as it travels to the page: every character beyond ASCII written as a \u escape
// (JSON has such characters only inside strings, where the escape means the same). WebKit
// copies an event's text into a script string on the window's thread; text that is all ASCII
// stays at one byte a character there and in the page, which measured several times cheaper
// for a large View than text with accents. Bytes that are not UTF-8 become U+FFFD, and a NUL
// byte (never part of valid JSON) \u0000, so that the text is one C string.
//
// Pure functions; the publisher writes the View this way on its own thread.
#pragma once

#include <string>
#include <string_view>

namespace reelhaul {

std::string ascii_json(std::string_view json);

// Whether `text` has only ASCII characters other than NUL (what `ascii_json` writes).
bool is_ascii_text(std::string_view text);

}  // namespace reelhaul
