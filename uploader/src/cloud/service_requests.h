// What every request to the receiver's service and to the central service shares: the URL
// policy, the client text, and the one way an answer is decoded into a record or an error.
#pragma once

#include <string>
#include <string_view>

#include "cloud/records.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/transfer_options.h"
#include "network/http_client.h"

namespace reelhaul {

// The URL must parse, use https (or http when `allow_http`), and carry no user name,
// password, query or fragment (an empty "?" or "#" counts).
Status check_service_url(std::string_view url, bool allow_http);

// The options' client text, a space, "linux/" and the build's processor architecture.
std::string describe_client(const TransferOptions& options);

// Removes every trailing "/".
std::string trim_trailing_slashes(std::string_view url);

// The any-JSON member: a 2xx body must be one JSON value. The value is not used, so it is
// only checked (syntax, UTF-8, the nesting limit; repeated keys are not looked for), never
// built, so that any answer costs no more than its text.
Status decode_any_response(const HttpResponse& response);

// The error of a non-2xx answer: status_error() with the reply's "detail" as compact JSON.
Error response_error(const HttpResponse& response);
// "Invalid receiver response" over the reading error.
Error invalid_response(const Error& cause);

// 2xx: the body read by `decode` (else "Invalid receiver response" with the reading error as
// its cause). Any other status: status_error() with the reply's "detail" as compact JSON.
template <class T>
Result<T> decode_response(const HttpResponse& response,
                          Result<T> (*decode)(std::string_view body)) {
  if (response.status < 200 || response.status > 299) {
    return std::unexpected(response_error(response));
  }
  auto value = decode(response.body);
  if (!value) return std::unexpected(invalid_response(value.error()));
  return value;
}

}  // namespace reelhaul
