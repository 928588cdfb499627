#include "lib/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace reelhaul {
namespace {

const icu::Normalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root locale's case map, opened once per thread: opening one costs more than mapping a
// short text, and readers map hundreds of thousands of short tokens.
UCaseMap* root_case_map() {
  thread_local const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return map.get();
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Maps `text` with `fn`, growing the output until ICU's answer fits. The first attempt uses
// the input's length, which most mappings keep, so a short text needs no allocation.
template <class Fn>
std::string map_case(std::string_view text, Fn fn) {
  if (text.empty()) return {};
  UCaseMap* map = root_case_map();
  if (map == nullptr) return std::string(text);
  std::string out(text.size(), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = fn(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                         static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // A result of exactly the buffer's length is not terminated, which ICU reports as a
    // warning: the text is complete.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(s, i, length, c);
  if (c < 0) return std::nullopt;
  pos = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

Status check_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Plain ASCII is by far the common case in package XML; skip it quickly.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!next_code_point(bytes, pos)) {
      return fail("invalid UTF-8 sequence at byte offset " + std::to_string(pos));
    }
  }
  return {};
}

Result<std::string> to_nfc(std::string_view text) {
  if (auto st = check_utf8(text); !st) return std::unexpected(st.error());
  const icu::Normalizer2* n = nfc();
  if (n == nullptr) return fail("Unicode normalization is unavailable");
  UErrorCode status = U_ZERO_ERROR;
  if (n->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                          status) &&
      U_SUCCESS(status)) {
    return std::string(text);
  }
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  n->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                   nullptr, status);
  if (U_FAILURE(status))
    return fail(std::string("Unicode normalization failed: ") + u_errorName(status));
  return out;
}

bool is_nfc(std::string_view text) {
  auto normalized = to_nfc(text);
  return normalized && *normalized == text;
}

// ASCII text maps letter by letter in the root locale; ICU is asked only for the rest.
std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case(text, ucasemap_utf8ToLower);
}
std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(text, ucasemap_utf8ToUpper);
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto cat = u_charType(cp);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto c = next_code_point(text, next);
    if (!c || !is_white_space(*c)) break;
    begin = next;
  }
  // Trailing: step back one code point at a time.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    auto c = next_code_point(text, pos);
    if (!c || pos != end || !is_white_space(*c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  for_each_white_space_piece(text, [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

}  // namespace reelhaul
