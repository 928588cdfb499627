#include "large_documents.h"

#include <cstdio>

namespace reelhaul::testing {

std::string distinct_key(std::size_t index) {
  char key[16];
  std::snprintf(key, sizeof key, "k%09zu", index);
  return key;
}

std::string distinct_key_object(std::size_t bytes, std::size_t* member_count) {
  std::string out;
  out.reserve(bytes + 64);
  out += '{';
  std::size_t n = 0;
  while (out.size() < bytes) {
    if (n != 0) out += ',';
    out += '"';
    out += distinct_key(n);
    out += "\":";
    out += std::to_string(n);
    ++n;
  }
  out += '}';
  if (member_count) *member_count = n;
  return out;
}

}  // namespace reelhaul::testing
