/*
 * Sends the single authorization POST to the central service and checks the receiver URL in the
 * Grant it gets back. The entry without a client checks its inputs before building the default
 * HTTP client, then passes to the entry with a client, which checks them again because tests call
 * it directly.
 */
#include "cloud/authorization.h"

#include "cloud/service_requests.h"

namespace reelhaul {

bool valid_invitation_id(std::string_view id) {
  // Empty ids and ids longer than 64 bytes fail before any character is looked at. An id of
  // exactly 64 bytes still goes on to the character check.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<Grant> request_authorization(std::string_view central_url, std::string_view access_token,
                                    std::string_view invitation_id, bool allow_http) {
  // Nothing is built before the URL and the invitation id have passed their checks.
  if (auto ok = check_service_url(trim_trailing_slashes(central_url), allow_http); !ok) {
    return std::unexpected(ok.error());
  }
  if (!valid_invitation_id(invitation_id)) return fail("Invalid invitation id");
  auto http = build_http_client();
  if (!http) return std::unexpected(http.error());
  return request_authorization(**http, central_url, access_token, invitation_id, allow_http);
}

Result<Grant> request_authorization(const HttpClient& http, std::string_view central_url,
                                    std::string_view access_token, std::string_view invitation_id,
                                    bool allow_http) {
  std::string central = trim_trailing_slashes(central_url);
  if (auto ok = check_service_url(central, allow_http); !ok) return std::unexpected(ok.error());
  if (!valid_invitation_id(invitation_id)) return fail("Invalid invitation id");

  HttpRequest req;
  req.method = "POST";
  // The id is joined in without encoding; this is sound only because it passed the character check
  // above.
  req.url = central + "/v1/deliveries/" + std::string(invitation_id) + "/authorization";
  req.bearer(access_token);
  req.json_body(Json::object());
  auto response = http.send(req);
  if (!response) return std::unexpected(std::move(response.error()));
  auto grant = decode_response<Grant>(*response, &decode_grant);
  if (!grant) return grant;
  // The receiver URL comes from the reply, so it meets the same URL policy (with the same
  // allow_http) as the central URL before the grant is returned.
  if (auto ok = check_service_url(grant->receiver_url, allow_http); !ok) {
    return std::unexpected(ok.error());
  }
  return grant;
}

}  // namespace reelhaul
