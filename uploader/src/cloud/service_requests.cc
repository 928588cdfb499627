/*
 * Holds what service requests have in common: it enforces the URL policy, builds the client
 * description and trims URLs. It also turns HTTP replies into errors or checked JSON.
 * decode_any_response applies the same 2xx rule and error wrapping as the header's decode_response
 * template, but only validates the body instead of decoding a record.
 */
#include "cloud/service_requests.h"

#include "network/network_failure.h"
#include "network/url.h"

namespace reelhaul {

namespace {
#if defined(__x86_64__)
// Chosen when compiling, so the architecture text describes the build target, not the running
// machine.
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif
}  // namespace

Status check_service_url(std::string_view url, bool allow_http) {
  auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->scheme != "https" && !(allow_http && parsed->scheme == "http")) {
    return fail("HTTPS is required; --allow-http is only for isolated development");
  }
  if (parsed->has_credentials() || parsed->has_query || parsed->has_fragment) {
    return fail("Service URL must not include credentials, a query or a fragment");
  }
  return {};
}

std::string describe_client(const TransferOptions& options) {
  return options.client + " linux/" + std::string(kArch);
}

std::string trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

Error response_error(const HttpResponse& response) {
  return status_error(response.status, reply_detail(response.body));
}

Error invalid_response(const Error& cause) {
  return Error::caused_by("Invalid receiver response", cause);
}

Status decode_any_response(const HttpResponse& response) {
  if (response.status < 200 || response.status > 299) {
    return std::unexpected(response_error(response));
  }
  JsonReader reader(response.body);
  // Validates the body against the nesting limit without building a value. finish runs only when
  // that succeeded.
  auto checked = reader.skip_value(kJsonMaxDepth);
  if (checked) checked = reader.finish();
  if (!checked) return std::unexpected(invalid_response(checked.error()));
  return {};
}

}  // namespace reelhaul
