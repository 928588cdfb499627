// Outside text written to the log: the receiver's and the central service's names, and file
// names found in the user's folder. Such a text is written cut and escaped, so that it can
// neither forge a line nor drive the terminal that shows the log (clear it, set its title),
// nor make a line of megabytes.
#pragma once

#include <string>
#include <string_view>

namespace reelhaul {

// `text` cut as quoted receiver texts are (quoted_receiver_text: whole characters, then an
// ellipsis), then escaped: a backslash as "\\", tab, line feed and carriage return as "\t",
// "\n" and "\r", every other C0 control and DEL as "\x" and two hex digits, a C1 control
// (U+0080 to U+009F) as "\u" and four, and a byte that starts no valid UTF-8 sequence as
// "\x" and two. Everything else is written unchanged.
std::string log_text(std::string_view text);

}  // namespace reelhaul
