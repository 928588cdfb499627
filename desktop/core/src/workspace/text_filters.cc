/*
 * Filters and reshapes short texts: the ASCII filters keep only letters, digits, underscore and
 * hyphen (for a path segment) or only digits, and cut off a leading run of digits and dots.
 * `word_initials` decodes UTF-8 with ICU, takes the first letter or digit of each space-separated
 * word and upper-cases it through `upper_case_text` with the root locale.
 */
#include "workspace/text_filters.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace reelhaul {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ASCII is decided by hand; other code points count when ICU calls them alphabetic or gives them a
// decimal, letter or other number category.
bool is_alphanumeric(UChar32 c) {
  if (c < 0x80) return is_ascii_letter(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c));
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string sanitize_path_segment(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-') out.push_back(c);
  }
  return out;
}

std::string keep_digits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_ascii_digit(c)) out.push_back(c);
  }
  return out;
}

// Dots may sit anywhere in the run, so "12.3 Title" gives " Title" and "1..2x" gives "x".
std::string_view strip_leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (is_ascii_digit(text[i]) || text[i] == '.')) ++i;
  return text.substr(i);
}

std::string upper_case_text(std::optional<char32_t> character) {
  if (!character) return {};
  const auto c = static_cast<UChar32>(*character);
  // Negative values, values past U+10FFFF and surrogates are not characters, so they give an empty
  // text.
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  icu::UnicodeString s(c);
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string word_initials(std::string_view text, std::size_t max_count) {
  std::string out;
  if (max_count == 0) return out;
  std::size_t count = 0;
  bool word_done = false;  // the current word already gave its initial (or we are between words)
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // `U8_NEXT` works on 32-bit signed indices, so longer input is read only up to `INT32_MAX`
  // bytes.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Only U+0020 ends a word; a tab or newline does not.
    if (c == 0x20) {
      word_done = false;
      continue;
    }
    // A negative `c` is a malformed sequence, skipped without ending the word; leading punctuation
    // is skipped too, so "(ab cd" gives "AC".
    if (c < 0 || word_done || !is_alphanumeric(c)) continue;
    out += upper_case_text(static_cast<char32_t>(c));
    word_done = true;
    // `max_count` counts initials, not bytes; one upper-cased initial can be several bytes.
    if (++count == max_count) break;
  }
  return out;
}

}  // namespace reelhaul
