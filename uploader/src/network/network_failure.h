// How failures are sorted into network failures (waited out) and everything else.
//
// A transport failure (no HTTP answer) is classified by phrases in its text. libcurl's own
// texts do not carry those phrases ("Couldn't resolve host name"), so the HTTP layer first
// turns every CURLcode into a `TransportFailure` whose text names its class
// (`describe_curl_failure`), with libcurl's text and the system's error text as causes. None
// of these texts holds the request's URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace reelhaul {

struct TransportFailure {
  std::string text;
  std::vector<std::string> causes;  // the cause, then the cause's cause, ...
};

// NetworkError whose detail is the failure's text followed by ": " and each cause; the issue
// is Offline for name-resolution and unreachable-network phrases, else Blocked for
// certificate/TLS/handshake/proxy phrases, else Unreachable.
Error classify_transport_error(const TransportFailure& failure);
NetworkIssue classify_detail(std::string_view detail);

// For a status outside 200..299: 407 -> NetworkError Blocked "Proxy authentication required";
// 429, 502, 503, 504 -> NetworkError Unreachable "Service returned <status>: <detail>";
// anything else -> HttpError{status, detail}.
Error status_error(std::uint16_t status, std::string detail);

// The detail of the HttpError behind any context, with every leading and trailing double
// quote removed; nothing when the error holds no HttpError.
std::optional<std::string> http_error_detail(const Error& error);

// The detail text of a non-2xx answer: the reply's "detail" member written as compact JSON
// (a string keeps its double quotes) when the body is a JSON object that has it once, else
// "". Read by scan_error_body (network/error_body.h): it costs nothing like a whole reply,
// and a detail longer than kDetailMaxBytes is cut.
std::string reply_detail(std::string_view body);

// libcurl's result of one transfer, as the HTTP layer sees it.
struct CurlOutcome {
  int code = 0;       // CURLcode
  long os_errno = 0;  // CURLINFO_OS_ERRNO
};

// The failure text for a CURLcode that means the network gave no answer, or nothing when the
// code is a failure of ours (malformed URL, unsupported scheme, handle or option errors,
// out of memory, a write callback's refusal), which the HTTP layer reports as a plain error.
std::optional<TransportFailure> describe_curl_failure(const CurlOutcome& outcome);

}  // namespace reelhaul
