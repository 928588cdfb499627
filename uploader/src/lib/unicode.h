// Unicode helpers over ICU: UTF-8 validation, NFC normalization, full case mapping and the
// White_Space property. Every text is UTF-8; case mapping uses the root locale, so the result
// never depends on the user's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace reelhaul {

// Success when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); otherwise an error naming the byte offset of the first bad sequence.
Status check_utf8(std::string_view bytes);
inline bool is_utf8(std::string_view bytes) {
  return check_utf8(bytes).has_value();
}

// Decodes the code point at `pos` and advances `pos` past it; nullopt (pos unchanged) on an
// ill-formed sequence or at the end.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// Normalization Form C of `text`; fails when `text` is not UTF-8.
Result<std::string> to_nfc(std::string_view text);
// True when `text` is UTF-8 and already in NFC.
bool is_nfc(std::string_view text);

// Full Unicode case mapping (one character may map to several). Ill-formed input yields
// U+FFFD for the bad bytes.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Unicode Alphabetic property, or a numeric general category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);
// The non-empty pieces of `text` between runs of White_Space characters.
std::vector<std::string_view> split_white_space(std::string_view text);
// Calls `fn` with each piece of split_white_space(text), in order, without making the list:
// a hostile text can hold millions of pieces.
template <class Fn>
void for_each_white_space_piece(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  std::size_t piece_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    auto c = next_code_point(text, pos);
    if (!c) {
      ++pos;  // an ill-formed byte is part of a piece
    } else if (is_white_space(*c)) {
      if (piece_start != std::string_view::npos) fn(text.substr(piece_start, at - piece_start));
      piece_start = std::string_view::npos;
      continue;
    }
    if (piece_start == std::string_view::npos) piece_start = at;
  }
  if (piece_start != std::string_view::npos) fn(text.substr(piece_start));
}

}  // namespace reelhaul
