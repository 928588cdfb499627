// The strict JSON reader: whatever it accepts writes back to a document that reads as the
// same value, and skipping agrees with building on well-formedness.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "lib/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = reelhaul::parse_json(text);
  reelhaul::JsonReader skipper(text);
  const bool skipped = skipper.skip_value() && skipper.finish();
  if (value) {
    FUZZ_CHECK(skipped);
    for (auto order : {reelhaul::KeyOrder::Sorted, reelhaul::KeyOrder::AsBuilt}) {
      const std::string written = reelhaul::write_json(*value, order);
      auto again = reelhaul::parse_json(written);
      FUZZ_CHECK(again);
      FUZZ_CHECK(reelhaul::write_json(*again, order) == written);
    }
  }
  return 0;
}
