/*
 * Sends one part to storage through a URL the receiver signs. send_part runs a URL step and a PUT
 * step together inside the receiver client's retry loop. The URL is pre-signed on the first try
 * when one is given, and requested fresh on every other try. put_part checks the URL's scheme and
 * signed headers, then sends one PUT from the caller's buffer, with the pause check as its
 * interrupt. It turns the answer into a Stored etag, a Refused status or an error.
 */
#include "transfer/part_upload.h"

#include <utility>

#include "network/network_failure.h"
#include "network/url.h"

namespace reelhaul {
namespace {

// Compares ASCII case-insensitively. Only A to Z are folded, and every other byte must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only tab and the visible ASCII range 0x20 to 0x7E pass. An ETag with any other byte fails the
// part.
bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

Result<PartUploadResult> put_part(const HttpClient& http, const SignedPart& signed_part,
                                  std::string_view bytes, bool allow_http, const PauseFlag& pause,
                                  std::chrono::seconds stall_timeout,
                                  std::chrono::seconds answer_timeout,
                                  const BeforePartEnd& before_end) {
  auto url = parse_url(signed_part.url);
  if (!url) return std::unexpected(url.error().context("Invalid upload URL"));
  // http is accepted only when allow_http is set. Any other scheme is refused.
  if (url->scheme != "https" && !(allow_http && url->scheme == "http")) {
    return fail("Receiver supplied a non-HTTPS upload URL");
  }
  HttpRequest request;
  request.method = "PUT";
  request.url = sendable_url(signed_part.url);
  for (const auto& [name, value] : signed_part.headers) {
    // Content-MD5 and Content-Length, in any case, are the only signed headers allowed. Any other
    // name fails the part before a byte is sent.
    if (!iequals(name, "content-md5") && !iequals(name, "content-length")) {
      return fail("Receiver supplied an unsupported upload header");
    }
    request.header(name, value);
  }
  // The caller keeps the part's bytes for later attempts; they are sent from its buffer.
  request.borrowed_body = bytes;
  request.before_body_end = before_end;
  request.stall_timeout = stall_timeout;
  request.answer_timeout = answer_timeout;
  request.path_as_is = true;
  // A PUT lost with its connection is never sent again to the same URL by the HTTP library:
  // the caller's retry waits and asks for a new one.
  request.single_attempt = true;
  request.interrupt = [&pause] { return check_pause(pause); };

  auto response = http.send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    Error error = status_error(response->status, "Storage refused the part");
    // status_error decides which statuses are network errors. Those come back as errors so the
    // retry loop tries again. Any other non-2xx status becomes a Refused value, which is not
    // retried.
    if (error.is<NetworkError>()) return std::unexpected(std::move(error));
    return PartUploadResult{PartUploadResult::Refused{response->status}};
  }
  const std::string* etag = response->header("etag");
  if (etag == nullptr) return fail("Storage response is missing ETag");
  if (!is_header_text(*etag)) return fail("failed to convert header to a str");
  return PartUploadResult{PartUploadResult::Stored{*etag}};
}

Result<PartUploadResult> send_part(const ReceiverClient& client, const std::string& file_path,
                                   std::uint64_t number, const std::string& content_md5,
                                   std::string_view bytes, bool allow_http,
                                   const BeforePartEnd& before_end,
                                   std::optional<SignedPart> signed_ahead, int* attempts,
                                   const std::function<void()>& url_known) {
  // For example, file_path "a/b" and number 3 give "a/b/parts/3/url".
  const std::string url_path = file_path + "/parts/" + std::to_string(number) + "/url";
  return client.retried<PartUploadResult>([&]() -> Result<PartUploadResult> {
    if (attempts) ++*attempts;
    // std::exchange empties signed_ahead on the first run of the lambda, so each retry falls back
    // to requesting a new URL.
    std::optional<SignedPart> given = std::exchange(signed_ahead, std::nullopt);
    auto signed_part = given ? Result<SignedPart>(std::move(*given))
                             : client.request_part_url(url_path, content_md5);
    if (!signed_part) return std::unexpected(signed_part.error());
    if (url_known) url_known();
    return put_part(*client.http(), *signed_part, bytes, allow_http, client.pause_flag(),
                    kPartStallTimeout, kPartAnswerTimeout, before_end);
  });
}

}  // namespace reelhaul
