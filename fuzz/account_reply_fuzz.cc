// The central service's replies, read as they arrive: every record reader straight from the
// text, and the error-body scan, which must say what the whole value would say whenever the
// lenient reader builds one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/account_client.h"
#include "account/account_records.h"
#include "account/api_error.h"
#include "account/delivery_records.h"
#include "account/reply_body.h"
#include "account/timestamp.h"
#include "fuzz_check.h"
#include "lib/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_reply(read_attempt, text);
  (void)read_reply(read_tokens, text);
  (void)read_reply(read_profile, text);
  (void)read_reply(read_me, text);
  (void)read_reply(read_organization, text);
  (void)read_reply(read_member, text);
  (void)read_reply(read_member_invitation, text);
  (void)read_reply(read_dcp_kind, text);
  (void)read_reply(read_partner, text);
  (void)read_reply(read_organization_ref, text);
  (void)read_reply(read_delivery, text);
  (void)read_reply(read_authorization, text);
  if (auto members = read_reply(read_members, text)) {
    FUZZ_CHECK(members->members.size() <= kMaxListLength);
    FUZZ_CHECK(members->invitations.size() <= kMaxListLength);
  }
  if (auto invitation = read_reply(read_pending_member_invitation, text)) {
    // Only what person_label reads is kept of who sent it.
    const Json& by = invitation->invited_by;
    FUZZ_CHECK(by.is_null() || by.is_string() || (by.is_object() && by.size() <= 2));
    (void)person_label(*invitation);
  }
  if (auto list = read_reply(read_delivery_list, text)) {
    FUZZ_CHECK(list->deliveries.size() <= kMaxListLength);
    for (const Delivery& d : list->deliveries) {
      FUZZ_CHECK(d.expires_at.is_null() || d.expires_at.is_primitive());
      // A text is taken at its length, never grown past the reply that held it.
      FUZZ_CHECK(d.id.capacity() <= std::max<std::size_t>(text.size(), 15));
      FUZZ_CHECK(!d.film || d.film->capacity() <= std::max<std::size_t>(text.size(), 15));
      (void)parse_timestamp(d.expires_at);
    }
  }
  if (auto list = read_reply(read_authorization_list, text)) {
    FUZZ_CHECK(list->authorizations.size() <= kMaxListLength);
  }
  const ApiError scanned = parse_error_reply(400, text);
  // The scan reads what the strict reader takes for one document; the lenient builder also
  // takes a text that ends in NUL bytes, which the scan rightly finds no code in.
  JsonReader strict(text);
  const bool one_document = strict.skip_value() && strict.finish();
  if (auto body = parse_reply_body(text); body && one_document) {
    FUZZ_CHECK(scanned == parse_error_body(400, *body));
    FUZZ_CHECK(parse_error_reply(401, text) == parse_error_body(401, *body));
  }
  return 0;
}
