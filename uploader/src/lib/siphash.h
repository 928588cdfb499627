// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds, 64-bit
// result) as published by Aumasson and Bernstein, over a byte stream fed in pieces. The view
// uses it with the all-zero key to pair artwork with views and to notice artwork changes (a
// fingerprint, not a defence against chosen inputs); the text index uses it with a secret key
// drawn once per process, so that texts from outside cannot be chosen to collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace reelhaul {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  // Appends bytes to the stream; pieces may have any length.
  void write(std::string_view bytes);
  // The hash of every byte written so far; the hasher may be written to again afterwards.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // bytes of an incomplete block, least significant first
  std::uint64_t length_ = 0;  // bytes written
};

}  // namespace reelhaul
