// The strict JSON reader: whatever it accepts writes back to a document that reads as the
// same value, and skipping agrees with building on well-formedness; texts read in part are
// the whole texts cut, and no message quotes more than a short prefix of what it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "lib/json.h"

namespace {

using namespace reelhaul;

// What a message may hold besides the quoted text: the longest fixed words and a position.
constexpr std::size_t kMessageBytes = 2 * kQuotedTextBytes + 160;

std::string shown(const JsonReader::TextPrefix& p) {
  return p.cut ? p.text + std::string(kEllipsis) : p.text;
}

// A string read whole and read in part, from the same place.
void check_prefix(std::string_view text, std::size_t max_bytes) {
  JsonReader whole(text);
  JsonReader part(text);
  auto all = whole.read_string();
  auto some = part.read_string_prefix(max_bytes);
  FUZZ_CHECK(all.has_value() == some.has_value());
  if (!all) {
    FUZZ_CHECK(all.error().message().size() <= kMessageBytes);
    return;
  }
  FUZZ_CHECK(some->text.size() <= max_bytes);
  FUZZ_CHECK(shown(*some) == cut_text(*all, max_bytes));
  FUZZ_CHECK(whole.offset() == part.offset());
}

// An object's keys read whole and cut.
void check_keys(std::string_view text, std::size_t max_bytes) {
  JsonReader whole(text);
  JsonReader cut(text);
  if (!whole.begin_object("an object") || !cut.begin_object("an object")) return;
  for (;;) {
    auto a = whole.next_key();
    auto b = cut.next_key(max_bytes);
    FUZZ_CHECK(a.has_value() == b.has_value());
    if (!a || !*a) return;
    FUZZ_CHECK(b->has_value());
    FUZZ_CHECK(**b == cut_text(**a, max_bytes));
    if (!whole.skip_value() || !cut.skip_value()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse_json(text);
  JsonReader skipper(text);
  const bool skipped = skipper.skip_value() && skipper.finish();
  JsonReader limited(text);
  const bool skipped_within_limit = limited.skip_value(kJsonMaxDepth) && limited.finish();
  FUZZ_CHECK(!skipped_within_limit || skipped);
  if (value) {
    FUZZ_CHECK(skipped_within_limit);
    for (auto order : {KeyOrder::Sorted, KeyOrder::AsBuilt}) {
      const std::string written = write_json(*value, order);
      auto again = parse_json(written);
      FUZZ_CHECK(again);
      FUZZ_CHECK(write_json(*again, order) == written);
    }
  } else {
    FUZZ_CHECK(value.error().message().size() <= kMessageBytes);
  }
  // A value of the wrong type is described in a few words, whatever its size.
  JsonReader typed(text);
  FUZZ_CHECK(typed.type_error("struct X").message().size() <= kMessageBytes);
  for (std::size_t max_bytes : {std::size_t{0}, std::size_t{5}, kQuotedTextBytes}) {
    check_prefix(text, max_bytes);
    check_keys(text, max_bytes);
  }
  return 0;
}
