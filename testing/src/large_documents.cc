#include "large_documents.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>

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

namespace {

// libstdc++'s hash of n bytes (64-bit): h = seed ^ n * kMul; then for each 8-byte block b
// (little-endian) h = (h ^ mix(b)) * kMul; for the last n % 8 bytes t, h = (h ^ t) * kMul;
// then a final mixing that is a bijection. kMul is odd and shift_mix is its own inverse, so
// each step can be undone.
constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kSeed = 0xc70f6907ULL;

std::uint64_t shift_mix(std::uint64_t v) {
  return v ^ (v >> 47);
}
std::uint64_t mix(std::uint64_t block) {
  return shift_mix(block * kMul) * kMul;
}
std::uint64_t unmix(std::uint64_t mixed, std::uint64_t inverse) {
  return shift_mix(mixed * inverse) * inverse;
}

std::uint64_t inverse_of(std::uint64_t odd) {
  std::uint64_t x = odd;  // right in the lowest 3 bits; each step doubles that
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

std::uint64_t little_endian(const char* bytes) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
  return v;
}

// `count` distinct texts of `prefix` and letters (one 8-byte block in all), a second block
// whose bytes all pass `allowed`, and `tail`, that share one std::hash. For a fixed value of h
// after the two blocks, the second block follows from the first by undoing the second step,
// and the tail then takes every text to the same hash.
template <class Allowed>
std::vector<std::string> colliding_texts(std::size_t count, std::string_view prefix,
                                         std::string_view tail, Allowed allowed) {
  const std::uint64_t inverse = inverse_of(kMul);
  const std::uint64_t start = kSeed ^ ((16 + tail.size()) * kMul);
  const std::uint64_t after_two_blocks = 0x0123456789abcdefULL;
  std::vector<std::string> texts;
  texts.reserve(count);
  char first[8];
  prefix.copy(first, prefix.size());
  for (std::uint64_t n = 0; texts.size() < count; ++n) {
    std::uint64_t digits = n;
    for (std::size_t i = prefix.size(); i < sizeof first; ++i) {
      first[i] = "abcdefghijklmnopqrstuvwxyz012345"[digits & 31];
      digits >>= 5;
    }
    const std::uint64_t after_one = (start ^ mix(little_endian(first))) * kMul;
    const std::uint64_t second = unmix((after_two_blocks * inverse) ^ after_one, inverse);
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i) ok = allowed(static_cast<unsigned char>(second >> (8 * i)));
    if (!ok) continue;
    std::string text(first, sizeof first);
    for (int i = 0; i < 8; ++i) text.push_back(static_cast<char>(second >> (8 * i)));
    text += tail;
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

std::vector<std::string> std_hash_colliding_keys(std::size_t count) {
  // About one first block in 270 gives a second block of ASCII bytes other than NUL.
  return colliding_texts(count, "", "collide", [](unsigned char b) { return b != 0 && b < 0x80; });
}

std::vector<std::string> std_hash_colliding_json_strings(std::size_t count) {
  // About one first block in 310 gives a second block of ASCII bytes other than NUL, a quote
  // or a backslash. Printable bytes alone would take one in 3,300: seconds for a test's count.
  return colliding_texts(count, "\"", "collide\"", [](unsigned char b) {
    return b != 0 && b < 0x80 && b != '"' && b != '\\';
  });
}

std::vector<std::string> random_keys(std::size_t count) {
  std::mt19937_64 random(20);
  std::vector<std::string> keys(count);
  for (auto& key : keys) {
    for (int i = 0; i < 23; ++i) key.push_back(static_cast<char>('a' + random() % 26));
  }
  return keys;
}

std::string object_of_keys(const std::vector<std::string>& keys) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "{";
  for (const auto& key : keys) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : key) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || c == '"' || c == '\\') {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      } else {
        out += c;
      }
    }
    out += "\":0";
  }
  out += '}';
  return out;
}

std::string repeated(std::string_view open, std::string_view item, std::string_view close,
                     std::size_t count) {
  std::string s;
  s.reserve(open.size() + count * (item.size() + 1) + close.size());
  s += open;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) s += ',';
    s += item;
  }
  s += close;
  return s;
}

std::string repeated_to_size(std::string_view open, std::string_view item, std::string_view close,
                             std::size_t size) {
  std::string s;
  s.reserve(size);
  s += open;
  for (std::size_t n = 0; s.size() + item.size() + 1 + close.size() <= size; ++n) {
    if (n > 0) s += ',';
    s += item;
  }
  s += close;
  s.append(size - s.size(), ' ');
  return s;
}

std::string long_text_to_size(std::string_view open, std::string_view close, std::size_t size) {
  std::string s;
  s.reserve(size);
  s += open;
  s += '"';
  s.append(size - s.size() - 1 - close.size(), 'A');
  s += '"';
  s += close;
  return s;
}

std::string nested_arrays(std::string_view open, std::string_view close, std::size_t size) {
  const std::size_t depth = (size - open.size() - close.size()) / 2;
  std::string s;
  s.reserve(size);
  s += open;
  s.append(depth, '[');
  s.append(depth, ']');
  s += close;
  s.append(size - std::min(size, s.size()), ' ');
  return s;
}

}  // namespace reelhaul::testing
