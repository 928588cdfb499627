// Streaming SHA-1 and MD5 over OpenSSL's EVP interface, plus one-shot forms.
//
// Feed bytes with update() as they arrive and call finish() once; a hasher never holds more
// than OpenSSL's own state, so a file of any size is hashed in constant memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.h"

struct evp_md_ctx_st;

namespace reelhaul {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Md5Digest = std::array<std::uint8_t, 16>;

namespace detail {
// One EVP digest computation. Any OpenSSL failure is remembered and reported by finish().
class EvpDigest {
 public:
  enum class Algorithm { Sha1, Md5 };
  explicit EvpDigest(Algorithm algorithm);
  ~EvpDigest();
  EvpDigest(EvpDigest&& other) noexcept;
  EvpDigest& operator=(EvpDigest&& other) noexcept;
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  void update(const void* data, std::size_t size);
  // Writes `size` bytes of digest to `out`; fails when OpenSSL failed at any step or the
  // computation was already finished.
  Status finish(std::uint8_t* out, std::size_t size);

 private:
  evp_md_ctx_st* ctx_ = nullptr;
  bool failed_ = false;
};
}  // namespace detail

class Sha1 {
 public:
  Sha1() : d_(detail::EvpDigest::Algorithm::Sha1) {}
  void update(const void* data, std::size_t size) { d_.update(data, size); }
  void update(std::string_view bytes) { d_.update(bytes.data(), bytes.size()); }
  // Finishes the computation; call once.
  Result<Sha1Digest> finish();

 private:
  detail::EvpDigest d_;
};

class Md5 {
 public:
  Md5() : d_(detail::EvpDigest::Algorithm::Md5) {}
  void update(const void* data, std::size_t size) { d_.update(data, size); }
  void update(std::string_view bytes) { d_.update(bytes.data(), bytes.size()); }
  // Finishes the computation; call once.
  Result<Md5Digest> finish();

 private:
  detail::EvpDigest d_;
};

// One-shot digests of a block of bytes.
Result<Sha1Digest> sha1(std::string_view bytes);
Result<Md5Digest> md5(std::string_view bytes);

// Lower-case hexadecimal form of any byte string.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace reelhaul
