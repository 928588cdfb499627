#include "shell/ascii_json.h"

#include <cstdint>

namespace reelhaul {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool plain(unsigned char c) { return c < 0x80 && c != 0; }

// The character that starts at `p`, and its length in bytes; a byte that does not start a
// complete, shortest, non-surrogate UTF-8 sequence is U+FFFD of length 1.
char32_t next_char(const unsigned char* p, const unsigned char* end, std::size_t& length) {
  length = 1;
  const unsigned char lead = *p;
  std::size_t count = 0;
  char32_t c = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  if (static_cast<std::size_t>(end - p) < count) return kReplacement;
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned char b = p[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return kReplacement;
    c = (c << 6) | (b & 0x3F);
  }
  length = count;
  return c;
}

}  // namespace

std::string ascii_json(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  auto escape = [&out](char32_t unit) {
    const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(text, sizeof text);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(json.data());
  const auto* const end = p + json.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && plain(*p)) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    std::size_t length = 1;
    char32_t c = *p == 0 ? 0 : next_char(p, end, length);
    p += length;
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
