/*
 * Computes SipHash-1-3 over a stream fed in pieces. write() packs bytes into 64-bit little-endian
 * blocks, compresses each full block into the four state words at once, and keeps the rest in
 * tail_. finish() runs the finalisation on a copy of the state, so the hasher can still be written
 * to afterwards.
 */
#include "lib/siphash.h"

#include <bit>
#include <cstring>

namespace reelhaul {

namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  // One SipRound of add, rotate and xor steps: compress applies it once per block, and finish
  // applies it four times.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t block) {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= block;
  s.round();
  s.v0 ^= block;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // The number of bytes already waiting in tail_: after 11 bytes written earlier, filled is 3, so
  // the next byte goes to bits 24..31.
  unsigned filled = static_cast<unsigned>(length_ % 8);
  length_ += size;
  std::size_t i = 0;
  // Complete a block begun by an earlier piece.
  for (; filled != 0 && i < size; ++i) {
    tail_ |= std::uint64_t{data[i]} << (8 * filled);
    if (++filled == 8) {
      compress(tail_);
      tail_ = 0;
      filled = 0;
    }
  }
  // Whole blocks, read as little-endian words.
  for (; size - i >= 8; i += 8) {
    std::uint64_t block;
    std::memcpy(&block, data + i, 8);
    if constexpr (std::endian::native == std::endian::big) block = std::byteswap(block);
    compress(block);
  }
  // The leftover bytes, fewer than eight, wait in tail_ for the next write or for finish.
  for (; i < size; ++i) tail_ |= std::uint64_t{data[i]} << (8 * filled++);
}

std::uint64_t SipHasher13::finish() const {
  // The tail holds at most seven bytes, so the top byte is free for the length, of which only the
  // low 8 bits survive the shift; e.g. 3 bytes written put 3 at bits 56..63.
  std::uint64_t last = tail_ | (length_ << 56);
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace reelhaul
