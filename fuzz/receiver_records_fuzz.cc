// The receiver service's records: every decoder on the same input; a decoded record that can
// be written again reads back equal. The same input read as canonical text without a tree:
// what the built value writes, or the same refusal. The same input as an error body: the scan
// of its "detail" says what the whole value, built, says (cut to the same length).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloud/records.h"
#include "fuzz_check.h"
#include "lib/json.h"
#include "network/error_body.h"
#include "network/network_failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)decode_session_response(text);
  (void)decode_receiver_delivery(text);
  (void)decode_parts(text);
  (void)decode_signed_part(text);
  (void)decode_remote_file(text);
  (void)decode_verification_report(text);
  {
    // A value's canonical text, read without a tree, is what the built value writes; a value
    // refused is refused with the same message.
    JsonReader reader(text);
    std::string canonical;
    Status read = reader.read_canonical(canonical);
    if (read) read = reader.finish();
    auto built = parse_json(text);
    FUZZ_CHECK(read.has_value() == built.has_value());
    if (built) {
      FUZZ_CHECK(canonical == write_json(*built));
    } else {
      FUZZ_CHECK(read.error().full() == built.error().full());
    }
  }
  if (auto company = decode_company(text)) {
    // The branding kept as text is the value it holds, its logo included.
    auto branding = parse_json(company->branding.text());
    FUZZ_CHECK(branding);
    FUZZ_CHECK(Branding(*branding) == company->branding);
    auto again = decode_company(company_json(*company));
    FUZZ_CHECK(again);
    FUZZ_CHECK(company_json(*again) == company_json(*company));
  }
  if (auto context = decode_business_context(text)) {
    auto again = decode_business_context(business_context_json(*context));
    FUZZ_CHECK(again && *again == *context);
  }
  if (auto grant = decode_grant(text)) {
    auto again = decode_grant(grant_json(*grant));
    FUZZ_CHECK(again);
    FUZZ_CHECK(grant_json(*again) == grant_json(*grant));
  }
  if (auto session = decode_saved_session(text)) {
    auto again = decode_saved_session(saved_session_json(*session));
    FUZZ_CHECK(again);
    FUZZ_CHECK(saved_session_json(*again) == saved_session_json(*session));
  }
  const std::string detail = reply_detail(text);
  FUZZ_CHECK(detail.size() <= kDetailMaxBytes + kEllipsis.size());
  if (auto value = parse_json(text)) {
    std::string built;
    const bool has = value->is_object() && value->contains("detail");
    if (has) built = cut_text(write_json(value->at("detail")), kDetailMaxBytes);
    // A long detail other than a text is given by the first bytes of its own text, which may
    // differ from the value written again (keys in their order, numbers as written).
    if (!has || value->at("detail").is_string() || !detail.ends_with(kEllipsis)) {
      FUZZ_CHECK(detail == built);
    }
  }
  return 0;
}
