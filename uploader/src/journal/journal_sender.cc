/*
 * Builds the journal's poster: a closure owning its own HTTP client, the receiver URL for this
 * delivery and the upload token, which posts each batch as JSON.
 */
#include "journal/journal_sender.h"

#include "cloud/receiver_client.h"
#include "network/http_client.h"

namespace reelhaul {

Status attach_journal_sender(Journal& journal, const std::string& base_url,
                             const std::string& delivery_id, const std::string& upload_token) {
  HttpClientSettings settings;
  settings.connect_timeout = std::chrono::seconds(5);
  settings.total_timeout = std::chrono::seconds(15);
  auto client = build_http_client(settings);
  if (!client) return std::unexpected(client.error());
  std::string url = base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // The id comes from the receiver: encoded as a path segment like every other request.
  url += delivery_path(delivery_id) + "/journal";
  journal.set_poster([client = *client, url, token = upload_token](const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.bearer(token);
    request.header("Content-Type", "application/json");
    request.body = body;
    auto response = client->send(request);
    // Only a 2xx answer counts as acknowledged; a transport failure counts as not acknowledged.
    return response && response->status >= 200 && response->status <= 299;
  });
  return {};
}

}  // namespace reelhaul
