// The small text operations on what a user types or a service sends: text filters, e-mail
// addresses, timestamps, and texts as the page shows them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/email.h"
#include "account/text_filters.h"
#include "account/timestamp.h"
#include "fuzz_check.h"
#include "lib/unicode.h"
#include "text/shown_text.h"
#include "workspace/account_commands.h"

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

  // A shown text is UTF-8, within its kind's length, and holds no control character but a
  // paragraph's line feeds.
  for (const ShownKind kind :
       {ShownKind::Name, ShownKind::Title, ShownKind::Email, ShownKind::Paragraph}) {
    const std::string shown = shown_text(text, kind);
    FUZZ_CHECK(is_utf8(shown));
    FUZZ_CHECK(scalar_count(shown) <= shown_limit(kind));
    std::size_t pos = 0;
    while (pos < shown.size()) {
      const char32_t c = *next_code_point(shown, pos);
      FUZZ_CHECK(!(c < 0x20 || (c >= 0x7F && c <= 0x9F)) ||
                 (c == U'\n' && kind == ShownKind::Paragraph));
    }
    if (const auto non_blank = shown_non_blank(text, kind)) FUZZ_CHECK(*non_blank == shown);
  }
  return 0;
}
