// The program's own links, which any web page or e-mail can hand to the desktop: what a link
// asks for is one of the kinds its text allows, with the values those kinds promise.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "lib/unicode.h"
#include "workspace/deep_link.h"

namespace {

bool is_lower_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DeepLink link = parse_deep_link(text);
  switch (link.kind) {
    case DeepLinkKind::None:
      FUZZ_CHECK(link == DeepLink{});
      break;
    case DeepLinkKind::Authorization:
    case DeepLinkKind::Delivery:
      FUZZ_CHECK(is_lower_uuid(link.id));
      break;
    case DeepLinkKind::SignIn:
      FUZZ_CHECK(link.login.code.size() == 6);
      FUZZ_CHECK(!link.login.attempt_id.empty() && link.login.attempt_id.size() <= 128);
      break;
    case DeepLinkKind::Open:
      break;
  }
  if (link.email) FUZZ_CHECK(is_utf8(*link.email));
  for (auto prefix : {kAuthorizationLinkPrefix, kDeliveryLinkPrefix}) {
    if (auto id = parse_resource_link(text, prefix)) FUZZ_CHECK(is_lower_uuid(*id));
  }
  if (auto login = parse_login_link(text)) FUZZ_CHECK(login->code.size() == 6);
  (void)is_open_link(text);
  if (auto value = decode_query_value(text)) FUZZ_CHECK(is_utf8(*value));
  if (auto email = link_email(text)) FUZZ_CHECK(is_utf8(*email));
  return 0;
}
