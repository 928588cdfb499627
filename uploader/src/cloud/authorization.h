// The authorization request for an invitation at the central service: the one request of the
// upload engine that goes there. Never retried here; network failures come back classified.
#pragma once

#include <string_view>

#include "cloud/records.h"
#include "lib/error.h"
#include "network/http_client.h"

namespace reelhaul {

// POST central + "/v1/deliveries/" + invitation + "/authorization" with the bearer access token
// and the body {}; the answer is the Grant. Errors: the URL policy's messages; "Invalid
// invitation id" (1 to 64 ASCII letters, digits or "-", checked before anything is sent); a
// NetworkError for no answer or 407/429/502/503/504; an HttpError with the reply's detail for
// other non-2xx answers; "Invalid receiver response" for a 2xx answer that is not a Grant; the
// URL policy's message for the grant's receiver_url.
Result<Grant> request_authorization(std::string_view central_url, std::string_view access_token,
                                    std::string_view invitation_id, bool allow_http);
// The same on a given HTTP client (tests with short time-outs).
Result<Grant> request_authorization(const HttpClient& http, std::string_view central_url,
                                    std::string_view access_token, std::string_view invitation_id,
                                    bool allow_http);

// 1 to 64 bytes, each an ASCII letter, digit or "-".
bool valid_invitation_id(std::string_view id);

}  // namespace reelhaul
