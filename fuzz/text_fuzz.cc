// The small text operations on what a user types or a service sends: text filters, e-mail
// addresses and timestamps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/email.h"
#include "account/text_filters.h"
#include "account/timestamp.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string segment = sanitize_path_segment(text);
  for (char c : segment) {
    FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-');
  }
  for (char c : keep_digits(text)) FUZZ_CHECK(c >= '0' && c <= '9');
  const std::string_view rest = strip_leading_number(text);
  FUZZ_CHECK(rest.size() <= text.size() && text.ends_with(rest));
  (void)word_initials(text, 3);
  if (size >= 4) {
    char32_t c = 0;
    for (int i = 0; i < 4; ++i) c = (c << 8) | data[i];
    (void)upper_case_text(c);
  }

  const std::string email = normalize_email(text);
  if (is_valid_email(email)) FUZZ_CHECK(normalize_email(email) == email);

  (void)parse_timestamp(Json(std::string(text)));
  return 0;
}
