// URL reading and the encodings of what goes into a URL: a path segment never holds a byte
// outside the unreserved set nor climbs out of its path, and a sendable URL holds no byte the
// HTTP library refuses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "network/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = parse_url(text)) FUZZ_CHECK(!url->scheme.empty());

  const std::string segment = encode_path_segment(text);
  FUZZ_CHECK(segment != "." && segment != "..");
  for (char c : segment) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                            c == '~' || c == '%';
    FUZZ_CHECK(unreserved);
  }

  // After the authority of a URL written with "://", nothing the HTTP library refuses is left.
  const std::string sendable = sendable_url(text);
  if (const std::size_t slashes = sendable.find("://"); slashes != std::string::npos) {
    const std::size_t rest = sendable.find_first_of("/?#", slashes + 3);
    for (std::size_t i = rest == std::string::npos ? sendable.size() : rest; i < sendable.size();
         ++i) {
      const auto u = static_cast<unsigned char>(sendable[i]);
      FUZZ_CHECK(u > 0x20 && u < 0x7F);
    }
  }
  // Making a URL sendable twice changes nothing more.
  FUZZ_CHECK(sendable_url(sendable) == sendable);
  return 0;
}
