/*
 * Makes outside text safe to log. The text is first cut by quoted_receiver_text and then read byte
 * by byte. Printable ASCII is copied as is, controls and bytes that are not UTF-8 are written as
 * hex escapes, and a valid multi-byte sequence is copied whole unless it is a C1 control.
 */
#include "transfer/log_text.h"

#include "lib/unicode.h"
#include "transfer/arrival_check.h"

namespace reelhaul {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_hex_escape(std::string& out, char32_t value, int digits) {
  out += '\\';
  out += digits == 2 ? 'x' : 'u';
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string log_text(std::string_view text) {
  const std::string cut = quoted_receiver_text(text);
  std::string out;
  out.reserve(cut.size());
  std::size_t pos = 0;
  while (pos < cut.size()) {
    const auto byte = static_cast<unsigned char>(cut[pos]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    switch (byte) {
      case '\\':
        out += "\\\\";
        ++pos;
        continue;
      case '\t':
        out += "\\t";
        ++pos;
        continue;
      case '\n':
        out += "\\n";
        ++pos;
        continue;
      case '\r':
        out += "\\r";
        ++pos;
        continue;
      default:
        break;
    }
    if (byte < 0x80) {
      append_hex_escape(out, byte, 2);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> code_point = next_code_point(cut, pos);
    if (!code_point) {
      append_hex_escape(out, byte, 2);
      ++pos;
    } else if (*code_point <= 0x9F) {
      append_hex_escape(out, *code_point, 4);
    } else {
      // Copies the sequence's original bytes, from start to where next_code_point left pos.
      out.append(cut, start, pos - start);
    }
  }
  return out;
}

}  // namespace reelhaul
