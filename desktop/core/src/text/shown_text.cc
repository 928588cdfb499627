#include "text/shown_text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

#include "lib/json.h"
#include "lib/unicode.h"

namespace reelhaul {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_printable_ascii(unsigned char b) {
  return b >= 0x20 && b < 0x7F;
}

// A text the page can show as it is, found without decoding: printable ASCII within the limit.
bool shown_as_is(std::string_view text, std::size_t limit) {
  if (text.size() > limit) return false;
  for (const char c : text) {
    if (!is_printable_ascii(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Where the character after `pos` ends (a malformed byte counts as one character).
std::size_t after_character(std::string_view text, std::size_t pos) {
  const std::size_t at = pos;
  if (!next_code_point(text, pos)) return at + 1;
  return pos;
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// The character break iterator of the root locale, opened once per thread: opening one costs
// far more than asking it about a short text.
UBreakIterator* character_breaks() {
  thread_local const std::unique_ptr<UBreakIterator, BreakIteratorCloser> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> opened(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return it.get();
}

// The last place at or before `offset` where a reader sees a character end in `prefix` (a
// grapheme cluster boundary: a letter and its accents, a pair of regional indicators, an emoji
// sequence stay together); `offset` itself when the prefix up to it is all one cluster, or
// when the boundaries cannot be told.
std::size_t cluster_start(std::string_view prefix, std::size_t offset) {
  UBreakIterator* it = character_breaks();
  if (it == nullptr) return offset;
  UErrorCode status = U_ZERO_ERROR;
  UText local = UTEXT_INITIALIZER;
  UText* text = utext_openUTF8(&local, prefix.data(), static_cast<int64_t>(prefix.size()), &status);
  std::size_t start = offset;
  if (U_SUCCESS(status)) {
    ubrk_setUText(it, text, &status);
    if (U_SUCCESS(status) && !ubrk_isBoundary(it, static_cast<int32_t>(offset))) {
      const int32_t before = ubrk_preceding(it, static_cast<int32_t>(offset));
      if (before != UBRK_DONE && before > 0) start = static_cast<std::size_t>(before);
    }
    // The iterator keeps no reference to a text it no longer walks.
    UErrorCode reset = U_ZERO_ERROR;
    ubrk_setText(it, nullptr, 0, &reset);
  }
  utext_close(text);
  return start;
}

// Appends `part` with its control characters replaced (see the header).
void append_cleaned(std::string& out, std::string_view part, bool paragraph) {
  const std::string_view line_break = paragraph ? "\n" : " ";
  std::size_t pos = 0;
  while (pos < part.size()) {
    if (is_printable_ascii(static_cast<unsigned char>(part[pos]))) {
      const std::size_t from = pos;
      while (pos < part.size() && is_printable_ascii(static_cast<unsigned char>(part[pos]))) ++pos;
      out.append(part.substr(from, pos - from));
      continue;
    }
    const std::size_t at = pos;
    const std::optional<char32_t> c = next_code_point(part, pos);
    if (!c) {
      out += kReplacement;
      pos = at + 1;
      continue;
    }
    switch (*c) {
      case U'\r':
        if (pos < part.size() && part[pos] == '\n') ++pos;
        out += line_break;
        break;
      case U'\n':
      case U'\v':
      case U'\f':
      case U'\u0085':
        out += line_break;
        break;
      case U'\t':
        out += ' ';
        break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          out += kReplacement;
        } else {
          out.append(part.substr(at, pos - at));
        }
    }
  }
}

}  // namespace

std::size_t shown_limit(ShownKind kind) {
  switch (kind) {
    case ShownKind::Name:
      return kShownNameChars;
    case ShownKind::Title:
      return kShownTitleChars;
    case ShownKind::Email:
      return kShownEmailChars;
    case ShownKind::Paragraph:
      break;
  }
  return kShownParagraphChars;
}

std::string shown_text(std::string_view text, ShownKind kind) {
  const std::size_t limit = shown_limit(kind);
  if (shown_as_is(text, limit)) return std::string(text);
  // The end of the first `limit` characters, and of the first `limit - 1`: a longer text
  // keeps at most those and the ellipsis.
  std::size_t end = 0;
  std::size_t before_last = 0;
  for (std::size_t count = 0; count < limit && end < text.size(); ++count) {
    before_last = end;
    end = after_character(text, end);
  }
  std::string out;
  if (end >= text.size()) {
    out.reserve(text.size());
    append_cleaned(out, text, kind == ShownKind::Paragraph);
    return out;
  }
  // The break is decided with the character after it in view.
  const std::size_t keep = cluster_start(text.substr(0, end), before_last);
  out.reserve(keep + kEllipsis.size());
  append_cleaned(out, text.substr(0, keep), kind == ShownKind::Paragraph);
  out += kEllipsis;
  return out;
}

std::optional<std::string> shown_text(const std::optional<std::string>& text, ShownKind kind) {
  if (!text) return std::nullopt;
  return shown_text(*text, kind);
}

std::optional<std::string> shown_text(const std::optional<std::string_view>& text, ShownKind kind) {
  if (!text) return std::nullopt;
  return shown_text(*text, kind);
}

std::optional<std::string> shown_non_blank(std::string_view text, ShownKind kind) {
  const std::size_t limit = shown_limit(kind);
  std::size_t pos = 0;
  for (std::size_t count = 0; count <= limit; ++count) {
    if (pos >= text.size()) return std::nullopt;
    const std::optional<char32_t> c = next_code_point(text, pos);
    if (!c || !is_white_space(*c)) return shown_text(text, kind);
  }
  return std::nullopt;
}

std::optional<std::string> shown_non_blank(const std::optional<std::string>& text,
                                           ShownKind kind) {
  if (!text) return std::nullopt;
  return shown_non_blank(*text, kind);
}

}  // namespace reelhaul
