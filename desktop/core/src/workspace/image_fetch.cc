/*
 * Checks the address, makes one GET bounded in time and size, and turns a 2xx body into a data
 * URL; every failure gives nothing.
 */
#include "workspace/image_fetch.h"

#include "network/http_client.h"
#include "network/url.h"
#include "workspace/image_data_url.h"

namespace reelhaul {

std::optional<std::string> fetch_image(std::string_view address, bool allow_http) {
  auto url = parse_url(address);
  if (!url) return std::nullopt;
  // An ftp address, or an http one while allow_http is false, ends here before any connection is
  // made.
  if (url->scheme != "https" && !(allow_http && url->scheme == "http")) return std::nullopt;
  if (url->host.empty() || url->has_credentials()) return std::nullopt;

  HttpClientSettings settings;
  settings.connect_timeout = kImageConnectTimeout;
  settings.total_timeout = kImageTotalTimeout;
  settings.max_response_bytes = kMaxImageFileBytes;
  auto client = build_http_client(settings);
  if (!client) return std::nullopt;
  auto response = (*client)->send({.method = "GET", .url = std::string(address)});
  // Only statuses 200 through 299 pass; for example, 304 or 404 gives nothing.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  return image_data_url(response->body);
}

}  // namespace reelhaul
