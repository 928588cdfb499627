// Small pure text operations shared by the account client and the view: cleaning ids for
// request paths, keeping the digits of a typed code, skipping fractional seconds, and the
// initials and upper-case forms used in headers and labels. None of them can fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

// Keeps only ASCII letters, ASCII digits, '_' and '-', in order; the result may be empty.
std::string sanitize_path_segment(std::string_view text);

// Keeps only the ASCII digits '0' to '9', in order.
std::string keep_digits(std::string_view text);

// The part of `text` after its leading run of ASCII digits and '.' (a view into `text`).
std::string_view strip_leading_number(std::string_view text);

// The upper-case forms of the first alphanumeric character of each word (words split at
// U+0020 only), for at most `max_count` words. Input is UTF-8; malformed bytes are skipped.
std::string word_initials(std::string_view text, std::size_t max_count);

// The full Unicode upper-case mapping of one code point as UTF-8 ("ß" gives "SS"); the
// empty text for none or for a value that is not a Unicode scalar value.
std::string upper_case_text(std::optional<char32_t> character);

}  // namespace reelhaul
