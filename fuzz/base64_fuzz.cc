// The strict base64 decoder: what it accepts is exactly what encoding its result gives back,
// and any bytes survive a round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "lib/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = base64_decode(text)) FUZZ_CHECK(base64_encode(*decoded) == text);
  auto back = base64_decode(base64_encode(text));
  FUZZ_CHECK(back);
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) == text);
  return 0;
}
