// The HTTP layer every peer of the program is spoken to through: libcurl underneath, redirects
// never followed (a 3xx is an answer like any other), the system's certificate store, only
// http and https.
//
// Connections are kept alive: each client keeps its connections (and its TLS sessions) open
// between requests and reuses them, so the requests of one transfer go over one connection
// per host, and threads that share a client reuse each other's idle connections. Reuse
// changes nothing that is sent. A kept-alive connection that the peer closed while it was idle
// is replaced by a fresh one before the request goes out. When one dies after a request was
// written to it and before any byte of answer came, the request is sent again on a fresh
// connection only when resending is harmless (GET, HEAD, PUT, DELETE, OPTIONS: a repeat
// has the effect of one); any other request fails as a connection closed without an answer,
// like the same loss on a fresh connection.
//
// `HttpClient::send` gives the answer (any status) or an error:
// - no HTTP answer (name resolution, connection, TLS, time-out, reset): a `NetworkError`
//   built by `classify_transport_error` from a failure text that names its class (see
//   network/network_failure.h); the text never holds the URL, its host or its query;
// - libcurl could not be loaded (it is opened by the first request: network/curl_library.h):
//   a `NetworkError`, Unreachable, on every request;
// - a failure that is ours, not the network's (malformed URL, unsupported scheme, a handle
//   that cannot be built, an answer larger than the cap): a plain error, which no retry loop
//   retries.
// Nothing is printed. Header values marked sensitive (the bearer token) are never logged by
// this layer, and the URL is never part of an error text, so a signed storage URL's query
// cannot leak through an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace reelhaul {

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(600)};
  // Largest answer body kept; a longer one fails the request (plain error). An answer whose
  // Content-Length declares more fails as soon as its headers arrive, its body unread. For a
  // compressed answer the cap is on the decompressed bytes, which are refused as soon as they
  // pass it, however few compressed bytes made them.
  std::size_t max_response_bytes = 64u << 20;
  // For long answers on slow links, which a total time-out would cut however steadily they
  // arrive: with a pace, `total_timeout` bounds only the wait for the answer to begin (once
  // connected; the connection has its own time-out), and an answer that has begun is read for
  // as long as at least `min_bytes` of it arrive in every `window`; slower, it fails as a
  // time-out (a network failure). A request with its own stall time-out keeps that instead.
  struct AnswerPace {
    std::chrono::milliseconds window{std::chrono::seconds(30)};
    std::size_t min_bytes = 1;
  };
  std::optional<AnswerPace> answer_pace;
  // Asks for a gzip-compressed answer (Accept-Encoding); the body handed back is the
  // decompressed one, whichever encoding libcurl knows the answer came in. Its length is not
  // known before it is whole, so it is read in pieces and joined: for a moment it is held twice.
  bool accept_compressed = false;
};

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // never shown anywhere (bearer tokens)
};

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, DELETE, PATCH, HEAD
  std::string url;
  std::vector<HttpHeader> headers;
  // The body: owned, or borrowed from the caller (a part's bytes, which must outlive send()
  // and are not copied). No body is sent when both are empty optionals. No Content-Type is
  // added unless a header gives one.
  std::optional<std::string> body;
  std::optional<std::string_view> borrowed_body;
  // For a borrowed body: called on the sending thread once the connection has taken all of
  // the body but its last byte, which waits for it (before the request when the body is
  // empty), so that the peer cannot have the whole body before it has returned. An error from
  // it abandons the request at once, and send() returns that error. Called again if the
  // request is sent again.
  std::function<Status()> before_body_end;
  // For long uploads: no total time-out; while the body is being sent, the request fails as
  // a network failure when no byte has moved for `stall_timeout`. Once the whole body is
  // sent, the answer may take up to `answer_timeout` (counted from the end of the body; the
  // peer may check a large body before it answers), after which it fails the same way.
  std::optional<std::chrono::seconds> stall_timeout;
  std::chrono::seconds answer_timeout{600};
  // Sends the URL's path exactly as written: dot segments are not resolved (a URL signed by
  // a peer must reach it unchanged).
  bool path_as_is = false;
  // Written to a connection at most once. Without it, a request whose repetition is harmless
  // (GET, HEAD, PUT, DELETE, OPTIONS) is sent again by libcurl when the kept-alive connection
  // it went out on dies before a byte of answer. With it, send() fails with a network error
  // instead: a storage PUT goes to a signed URL that may be good for one upload only, and the
  // engine's own retry waits and asks for a new URL.
  bool single_attempt = false;
  // Polled while the request is in flight (about every second, and as bytes move); when it
  // gives an error (a pause request), the request is abandoned at once and send() returns
  // that error.
  std::function<Status()> interrupt;

  // Adds "Authorization: Bearer <token>", marked sensitive.
  HttpRequest& bearer(std::string_view token);
  HttpRequest& header(std::string name, std::string value);
  // Sets the body to the compact text of `value` (keys sorted) with Content-Type:
  // application/json.
  HttpRequest& json_body(const Json& value);
  std::optional<std::string_view> body_bytes() const;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;

  // The first header of that name, compared ignoring ASCII case.
  const std::string* header(std::string_view name) const;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings = {});
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  const HttpClientSettings& settings() const { return settings_; }

  // Synchronous, on the calling thread. Thread-safe: concurrent calls each take a handle of
  // their own (with its own connections); a call reuses the idle handle another call left.
  Result<HttpResponse> send(const HttpRequest& request) const;

 private:
  struct Connections;  // idle handles with their open connections, TLS sessions
  HttpClientSettings settings_;
  std::unique_ptr<Connections> connections_;
};

// Makes every request of this process trust only the certificate authorities in the PEM file
// `pem_file` instead of the system's store (empty: the system's store again). The program
// never calls it; test programs and benchmarks do, since their services present certificates
// of an authority made for the run that nothing else trusts.
void set_trusted_authorities(std::string pem_file);

// Whether `error` is this layer's refusal of an answer longer than the client's cap: the
// peer answered, but with nothing a caller can use.
[[nodiscard]] bool is_oversized_answer(const Error& error);

using HttpClientPtr = std::shared_ptr<const HttpClient>;

// The client of a transfer, a status check and an authorization request: connect time-out
// 15 s, total time-out 600 s. Building one loads nothing; its first request loads libcurl.
Result<HttpClientPtr> build_http_client();
// A client with other settings (the journal's 5 s / 15 s client, tests' short time-outs).
Result<HttpClientPtr> build_http_client(const HttpClientSettings& settings);

}  // namespace reelhaul
