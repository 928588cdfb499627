#include "transfer/part_upload.h"

#include <curl/curl.h>

#include <memory>

#include "network/network_failure.h"

namespace reelhaul {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The scheme of an absolute URL, lower-cased by the parser.
Result<std::string> url_scheme(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return fail("Invalid upload URL");
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return std::unexpected(Error::msg(curl_url_strerror(rc)).context("Invalid upload URL"));
  }
  char* scheme = nullptr;
  rc = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  if (rc != CURLUE_OK) {
    return std::unexpected(Error::msg(curl_url_strerror(rc)).context("Invalid upload URL"));
  }
  std::string text(scheme);
  curl_free(scheme);
  return text;
}

bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

Result<PartUploadResult> put_part(const HttpClient& http, const SignedPart& signed_part,
                                  std::string_view bytes, bool allow_http, const PauseFlag& pause,
                                  std::chrono::seconds stall_timeout) {
  auto scheme = url_scheme(signed_part.url);
  if (!scheme) return std::unexpected(scheme.error());
  if (*scheme != "https" && !(allow_http && *scheme == "http")) {
    return fail("Receiver supplied a non-HTTPS upload URL");
  }
  HttpRequest request;
  request.method = "PUT";
  request.url = signed_part.url;
  for (const auto& [name, value] : signed_part.headers) {
    if (!iequals(name, "content-md5") && !iequals(name, "content-length")) {
      return fail("Receiver supplied an unsupported upload header");
    }
    request.header(name, value);
  }
  // The caller keeps the part's bytes for later attempts; they are sent from its buffer.
  request.borrowed_body = bytes;
  request.stall_timeout = stall_timeout;
  request.interrupt = [&pause] { return check_pause(pause); };

  auto response = http.send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    Error error = status_error(response->status, "Storage refused the part");
    if (error.is<NetworkError>()) return std::unexpected(std::move(error));
    return PartUploadResult{PartUploadResult::Refused{response->status}};
  }
  const std::string* etag = response->header("etag");
  if (etag == nullptr) return fail("Storage response is missing ETag");
  if (!is_header_text(*etag)) return fail("failed to convert header to a str");
  return PartUploadResult{PartUploadResult::Stored{*etag}};
}

}  // namespace reelhaul
