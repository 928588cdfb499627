/*
 * Filters text byte by byte for ASCII, so bytes of 0x80 and above never pass the path or digit
 * filters. word_initials decodes UTF-8 with next_code_point and passes each chosen initial to
 * upper_case_text, which encodes the code point itself before to_upper maps it.
 */
#include "account/text_filters.h"

#include "lib/unicode.h"

namespace reelhaul {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Each byte is tested alone, so every byte of a multi-byte character is dropped: "ab/é-1" gives
// "ab-1".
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

// Stops at the first byte that is neither a digit nor '.', so "26.125Z" gives "Z" and
// "1.2.3+01:00" gives "+01:00".
std::string_view strip_leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (is_ascii_digit(text[i]) || text[i] == '.')) ++i;
  return text.substr(i);
}

std::string upper_case_text(std::optional<char32_t> character) {
  if (!character) return {};
  const char32_t c = *character;
  // Surrogates and values past U+10FFFF have no UTF-8 form and give the empty text; other values
  // are encoded by their size, so U+00E9 gives 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  std::string utf8;
  if (c < 0x80) {
    utf8.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return to_upper(utf8);
}

std::string word_initials(std::string_view text, std::size_t max_count) {
  std::string out;
  if (max_count == 0) return out;
  std::size_t count = 0;
  bool word_done = false;  // the current word already gave its initial
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = next_code_point(text, pos);
    if (!c) {
      ++pos;  // skip a malformed byte
      continue;
    }
    if (*c == U' ') {
      word_done = false;
      continue;
    }
    if (word_done) continue;
    // A character that is not alphanumeric is skipped without ending the word, so "(alpha beta"
    // gives "AB".
    const bool alnum = *c < 0x80 ? (is_ascii_letter(static_cast<char>(*c)) ||
                                    is_ascii_digit(static_cast<char>(*c)))
                                 : is_alphanumeric(*c);
    if (!alnum) continue;
    out += upper_case_text(*c);
    word_done = true;
    if (++count == max_count) break;
  }
  return out;
}

}  // namespace reelhaul
