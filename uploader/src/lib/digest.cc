/*
 * Computes SHA-1 and MD5 digests through OpenSSL's EVP interface. EvpDigest owns one EVP context,
 * remembers any OpenSSL failure in failed_ and reports it only from finish(), which also marks the
 * context spent. Sha1 and Md5 give it fixed-size output arrays, and sha1() and md5() hash one
 * block at once.
 */
#include "lib/digest.h"

#include <openssl/evp.h>

#include <utility>

namespace reelhaul::detail {

EvpDigest::EvpDigest(Algorithm algorithm) : ctx_(EVP_MD_CTX_new()) {
  // Any algorithm value other than Sha1 selects MD5.
  const EVP_MD* md = algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_md5();
  if (ctx_ == nullptr || md == nullptr || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
    failed_ = true;
  }
}

EvpDigest::~EvpDigest() {
  EVP_MD_CTX_free(ctx_);
}

// The moved-from object keeps no context and is marked failed, so its update() does nothing and
// its finish() reports failure.
EvpDigest::EvpDigest(EvpDigest&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), failed_(std::exchange(other.failed_, true)) {}

EvpDigest& EvpDigest::operator=(EvpDigest&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    failed_ = std::exchange(other.failed_, true);
  }
  return *this;
}

void EvpDigest::update(const void* data, std::size_t size) {
  // Empty input skips the OpenSSL call. After a failure, further bytes are dropped because the
  // result is already lost.
  if (failed_ || size == 0) return;
  if (EVP_DigestUpdate(ctx_, data, size) != 1) failed_ = true;
}

Status EvpDigest::finish(std::uint8_t* out, std::size_t size) {
  if (failed_) return fail("digest computation failed");
  unsigned int len = 0;
  unsigned char buffer[EVP_MAX_MD_SIZE];
  const bool ok = EVP_DigestFinal_ex(ctx_, buffer, &len) == 1;
  failed_ = true;  // a finished context cannot be fed again
  // len is the algorithm's digest length, 20 for SHA-1 and 16 for MD5. A buffer of any other size
  // is refused and left unwritten.
  if (!ok || len != size) return fail("digest computation failed");
  std::copy(buffer, buffer + len, out);
  return {};
}

}  // namespace reelhaul::detail

namespace reelhaul {

Result<Sha1Digest> Sha1::finish() {
  Sha1Digest out{};
  if (auto st = d_.finish(out.data(), out.size()); !st) return std::unexpected(st.error());
  return out;
}

Result<Md5Digest> Md5::finish() {
  Md5Digest out{};
  if (auto st = d_.finish(out.data(), out.size()); !st) return std::unexpected(st.error());
  return out;
}

Result<Sha1Digest> sha1(std::string_view bytes) {
  Sha1 h;
  h.update(bytes);
  return h.finish();
}

Result<Md5Digest> md5(std::string_view bytes) {
  Md5 h;
  h.update(bytes);
  return h.finish();
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // Each byte becomes two digits, high nibble first: 0x3a gives "3a".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

}  // namespace reelhaul
