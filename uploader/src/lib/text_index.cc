#include "lib/text_index.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace reelhaul {

namespace {

bool system_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::getrandom(bytes + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

SipKey draw_key() {
  SipKey key;
  unsigned char bytes[16];
  // getrandom is there on every kernel the program runs on; OpenSSL's generator (seeded from
  // the same source) stands in where a sandbox refuses the call. Without either, a guessable
  // key would bring back what the key is for: better to stop.
  if (!system_random(bytes, sizeof bytes) && RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  for (int i = 0; i < 8; ++i) {
    key.k0 |= std::uint64_t{bytes[i]} << (8 * i);
    key.k1 |= std::uint64_t{bytes[8 + i]} << (8 * i);
  }
  return key;
}

}  // namespace

const SipKey& text_index_key() {
  static const SipKey key = draw_key();
  return key;
}

std::size_t TextHash::operator()(std::string_view text) const {
  const SipKey& key = text_index_key();
  SipHasher13 hasher(key.k0, key.k1);
  hasher.write(text);
  return static_cast<std::size_t>(hasher.finish());
}

}  // namespace reelhaul
