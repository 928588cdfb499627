/*
 * Turns raw bytes into UTF-8 text. Each valid sequence is copied, and each byte that starts none
 * becomes the three bytes of U+FFFD.
 */
#include "transfer/path_text.h"

#include "lib/unicode.h"

namespace reelhaul {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    if (next_code_point(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out += "\xEF\xBF\xBD";
      pos = start + 1;
    }
  }
  return out;
}

}  // namespace reelhaul
