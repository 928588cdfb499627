#include "shell/ascii_json.h"

#include <cstdint>

#include "lib/huge_pages.h"
#include "lib/unicode.h"

namespace reelhaul {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// NUL is not plain, so it reaches the escape branch rather than being copied.
bool plain(unsigned char c) { return c < 0x80 && c != 0; }

}  // namespace

std::string ascii_json(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Leaves room for roughly one escape per eight input bytes before the string must grow.
  out.reserve(json.size() + json.size() / 8);
  advise_huge_pages(out);
  auto escape = [&out](char32_t unit) {
    const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(text, sizeof text);
  };
  const auto* const begin = reinterpret_cast<const unsigned char*>(json.data());
  const auto* const end = begin + json.size();
  const auto* p = begin;
  while (p < end) {
    const auto* run = p;
    while (p < end && plain(*p)) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    // A byte that does not start a complete, shortest, non-surrogate UTF-8 sequence is
    // U+FFFD on its own.
    std::size_t pos = static_cast<std::size_t>(p - begin);
    char32_t c = 0;
    if (*p == 0) {
      ++pos;
    } else if (auto decoded = next_code_point(json, pos)) {
      c = *decoded;
    } else {
      c = kReplacement;
      ++pos;
    }
    p = begin + pos;
    if (c > 0xFFFF) {
      c -= 0x10000;
      escape(0xD800 + (c >> 10));
      escape(0xDC00 + (c & 0x3FF));
    } else {
      escape(c);
    }
  }
  return out;
}

bool is_ascii_text(std::string_view text) {
  for (char c : text) {
    if (!plain(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace reelhaul
