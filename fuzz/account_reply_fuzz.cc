// The central service's replies: the lenient body parser, then every record reader on what it
// built.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto body = parse_reply_body(text);
  if (!body) return 0;
  // A value the parser built is well-formed JSON with no repeated key.
  FUZZ_CHECK(parse_json(write_json(*body, KeyOrder::AsBuilt)));
  (void)parse_error_body(400, *body);
  (void)parse_timestamp(*body);
  (void)read_attempt(Json(*body));
  (void)read_tokens(Json(*body));
  (void)read_profile(Json(*body));
  (void)read_me(Json(*body));
  (void)read_organization(Json(*body));
  (void)read_pending_member_invitation(Json(*body));
  (void)read_members(Json(*body));
  (void)read_member(Json(*body));
  (void)read_member_invitation(Json(*body));
  (void)read_dcp_kind(Json(*body));
  (void)read_partner(Json(*body));
  (void)read_organization_ref(Json(*body));
  (void)read_delivery(Json(*body));
  (void)read_authorization(Json(*body));
  (void)read_delivery_list(Json(*body));
  (void)read_authorization_list(Json(*body));
  return 0;
}
