/*
 * Sorts failed requests into network failures, which carry an issue of Offline, Blocked or
 * Unreachable, and other errors. describe_curl_failure turns each libcurl result into a text that
 * holds one of the phrases classify_detail searches for. It adds libcurl's own message as a cause,
 * and sometimes the system's errno message as a second cause. classify_transport_error joins the
 * text and its causes and picks the issue from their phrases. Answers that did arrive are sorted
 * by status in status_error, whose detail comes from reply_detail; http_error_detail reads that
 * detail back without its surrounding quotes.
 */
#include "network/network_failure.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "network/error_body.h"
#include "network/curl_library.h"

namespace reelhaul {

namespace {

// Lower-cases ASCII letters only, without locale rules, so phrase matching ignores case; every
// other byte, UTF-8 included, passes through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Offline phrases are searched before blocked ones, so a text holding both, such as a dns error
// met while going through a proxy, classifies as Offline.
constexpr std::array<std::string_view, 8> kOfflinePhrases = {
    "dns error",
    "failed to lookup address",
    "name or service not known",
    "nodename nor servname",
    "no such host",
    "temporary failure in name resolution",
    "network is unreachable",
    "no route to host",
};

// Plain substrings: "tls" or "proxy" anywhere in the lowered text, causes included, is enough for
// Blocked.
constexpr std::array<std::string_view, 4> kBlockedPhrases = {"certificate", "tls", "handshake",
                                                             "proxy"};

}  // namespace

// The first matching phrase wins; text with no phrase, empty text included, is Unreachable.
// Example: "Connection failed: Network is unreachable" lowers to contain "network is unreachable"
// and gives Offline.
NetworkIssue classify_detail(std::string_view detail) {
  std::string lower = ascii_lower(detail);
  for (auto phrase : kOfflinePhrases) {
    if (lower.find(phrase) != std::string::npos) return NetworkIssue::Offline;
  }
  for (auto phrase : kBlockedPhrases) {
    if (lower.find(phrase) != std::string::npos) return NetworkIssue::Blocked;
  }
  return NetworkIssue::Unreachable;
}

Error classify_transport_error(const TransportFailure& failure) {
  // Causes are appended in order after ": ", so phrases in libcurl's or the system's text also
  // count; text "tls failure" with cause "SSL connect error" gives "tls failure: SSL connect
  // error".
  std::string detail = failure.text;
  for (const auto& cause : failure.causes) {
    detail += ": ";
    detail += cause;
  }
  NetworkIssue issue = classify_detail(detail);
  // The detail is moved only after classify_detail has read it.
  return Error(NetworkError{issue, std::move(detail)});
}

// Only 407 and the four codes 429, 502, 503 and 504 become NetworkError, which retry_loop waits
// out. The 407 message drops the reply's detail. Example: 503 with detail "\"busy\"" gives
// Unreachable "Service returned 503: \"busy\"", with the quotes kept.
Error status_error(std::uint16_t status, std::string detail) {
  switch (status) {
    case 407:
      return Error(NetworkError{NetworkIssue::Blocked, "Proxy authentication required"});
    case 429:
    case 502:
    case 503:
    case 504:
      return Error(NetworkError{NetworkIssue::Unreachable,
                                "Service returned " + std::to_string(status) + ": " + detail});
    default:
      // Every other status stays an HttpError, which retry_loop returns at once.
      return Error(HttpError{status, std::move(detail)});
  }
}

// Strips every leading and trailing double quote, not one matching pair: "\"\"x\"" becomes "x",
// and a detail made only of quotes becomes empty.
std::optional<std::string> http_error_detail(const Error& error) {
  const auto* http = error.find<HttpError>();
  if (!http) return std::nullopt;
  std::string_view d = http->detail;
  while (!d.empty() && d.front() == '"') d.remove_prefix(1);
  while (!d.empty() && d.back() == '"') d.remove_suffix(1);
  return std::string(d);
}

// A body in which scan_error_body counts no detail also yields the empty string.
std::string reply_detail(std::string_view body) {
  ErrorBody scanned = scan_error_body(body);
  // A repeated "detail" gives none: which of them the service meant cannot be told.
  if (scanned.details != 1) return {};
  return std::move(scanned.detail);
}

// Codes for the program's own mistakes return nothing, so the caller reports a plain error. Every
// other code gets a text, and its phrase, or the lack of one, decides the class later.
std::optional<TransportFailure> describe_curl_failure(const CurlOutcome& outcome) {
  // outcome.code is a plain int holding a CURLcode; the cast lets the switch use libcurl's
  // constants.
  auto code = static_cast<CURLcode>(outcome.code);
  std::string text;
  // Set only where the text alone is generic, so the errno message is attached as an extra cause.
  bool with_errno = false;
  switch (code) {
    // Ours: the request could not be made as asked. Never a network failure.
    case CURLE_OK:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SETOPT_OPTION_SYNTAX:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_FILESIZE_EXCEEDED:
      return std::nullopt;

    // Offline: the name cannot be resolved.
    case CURLE_COULDNT_RESOLVE_HOST:
      text = "dns error: the host name could not be resolved";
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      text = "dns error: the proxy name could not be resolved";
      break;

    // The socket error picks the class. The ENETUNREACH and EHOSTUNREACH texts contain offline
    // phrases, while a refusal or a time-out has no phrase and ends up Unreachable.
    case CURLE_COULDNT_CONNECT:
      switch (outcome.os_errno) {
        case ENETUNREACH:
          text = "connection failed: network is unreachable";
          break;
        case EHOSTUNREACH:
          text = "connection failed: no route to host";
          break;
        case ECONNREFUSED:
          text = "connection refused";
          break;
        case ETIMEDOUT:
          text = "connection timed out";
          break;
        default:
          text = "connection failed";
          // Unknown errno: the generic text gets the system's message as a cause.
          with_errno = true;
      }
      break;

    // Blocked: TLS and proxies.
    case CURLE_SSL_CONNECT_ERROR:
      // Each text in this group contains "tls", "handshake" or "proxy", which classify_detail maps
      // to Blocked.
      text = "tls handshake failed";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      text = "tls certificate verification failed";
      break;
    case CURLE_SSL_CERTPROBLEM:
      text = "tls client certificate problem";
      break;
    case CURLE_SSL_CIPHER:
      text = "tls cipher could not be used";
      break;
    case CURLE_SSL_CACERT_BADFILE:
      text = "tls certificate store could not be read";
      break;
    case CURLE_SSL_ISSUER_ERROR:
      text = "tls certificate issuer check failed";
      break;
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      text = "tls certificate public key does not match the pinned key";
      break;
    case CURLE_SSL_INVALIDCERTSTATUS:
      text = "tls certificate status is invalid";
      break;
    case CURLE_SSL_CRL_BADFILE:
      text = "tls certificate revocation list could not be read";
      break;
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT:
      text = "tls failure";
      break;
    case CURLE_PROXY:
      text = "proxy handshake failed";
      break;

    // Unreachable: time-outs, resets and every other way the answer did not come.
    case CURLE_OPERATION_TIMEDOUT:
      // These texts hold no phrase, so they classify as Unreachable unless a cause text holds one.
      text = "operation timed out";
      break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // ECONNRESET or EPIPE in either direction means the peer dropped the connection, and the
      // fixed text needs no errno cause.
      if (outcome.os_errno == ECONNRESET || outcome.os_errno == EPIPE) {
        text = "connection reset by peer";
      } else {
        text =
            code == CURLE_RECV_ERROR ? "receiving the answer failed" : "sending the request failed";
        with_errno = true;
      }
      break;
    case CURLE_GOT_NOTHING:
      text = "connection closed without an answer";
      break;
    case CURLE_PARTIAL_FILE:
      text = "connection closed before the whole answer arrived";
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      text = "malformed answer from the server";
      break;
    default:
      // Any code not listed counts as a network failure; "transfer failed" holds no phrase, so the
      // class comes from the causes or is Unreachable.
      text = "transfer failed";
      break;
  }
  // libcurl's own text; a failure of a request was made by the loaded library.
  const auto& lib = curl_library();
  TransportFailure failure{std::move(text), {lib ? (*lib)->easy_strerror(code)
                                                  : "libcurl code " + std::to_string(code)}};
  // An errno of 0 records no system error, so no cause is added even to a generic text.
  if (with_errno && outcome.os_errno != 0) {
    failure.causes.push_back(
        std::error_code(static_cast<int>(outcome.os_errno), std::generic_category()).message());
  }
  return failure;
}

}  // namespace reelhaul
