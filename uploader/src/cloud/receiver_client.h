// The engine's client of the receiver's service for one transfer: every delivery, file and
// part request, each with the delivery's bearer token, each retried patiently on network
// failures (network/retry.h) with the transfer's pause flag and notices to its event sink.
// Used on the transfer's thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cloud/records.h"
#include "cloud/service_requests.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"
#include "network/http_client.h"
#include "network/retry.h"

namespace reelhaul {

// The receiver service's base URL, the delivery id and the upload token of one transfer.
struct ReceiverSession {
  std::string base_url;
  std::string delivery_id;
  std::string upload_token;
  bool operator==(const ReceiverSession&) const = default;
};

// Request paths. Ids come from the receiver and are placed as percent-encoded path segments
// (network/url.h), so an id can never change which resource a request names.
std::string delivery_path(std::string_view delivery_id);  // "/v1/deliveries/{id}"
std::string file_path(std::string_view delivery_id,
                      std::string_view file_id);  // delivery path + "/files/{id}"

class ReceiverClient {
 public:
  // `base_url` loses its trailing "/" characters.
  ReceiverClient(std::string_view base_url, std::string upload_token, RetryPolicy policy,
                 HttpClientPtr http, PauseFlag pause, EventSink sink);
  ReceiverClient(const ReceiverSession& session, RetryPolicy policy, HttpClientPtr http,
                 PauseFlag pause, EventSink sink);

  // Every path starts with "/" and is appended to the base URL.
  Result<ReceiverDelivery> get_delivery(std::string_view path) const;
  Result<ReceiverDelivery> post_delivery(std::string_view path, const Json& body) const;
  Result<Parts> get_parts(std::string_view path) const;
  // POST answered by any JSON value, which is only checked (the reply is not used).
  Status post_json(std::string_view path, const Json& body) const;
  // POST path with {"content_md5": content_md5}, answered by a SignedPart.
  Result<SignedPart> request_part_url(std::string_view path, std::string_view content_md5) const;
  // The same request tried once, without retry, pause check or notices, so that it may run on
  // another thread than the transfer's while that thread sends a part; `interrupt` is polled
  // while it is in flight and abandons it with its error. Any failure is the caller's to drop.
  Result<SignedPart> request_part_url_once(std::string_view path, std::string_view content_md5,
                                           std::function<Status()> interrupt) const;

  // Runs `attempt` under this client's policy, pause check and notices: the outer loop of a
  // part upload (part URL request, then the PUT), whose network failures start the pair again.
  template <class T>
  Result<T> retried(const std::function<Result<T>()>& attempt) const {
    return retry_request<T>(policy_, pause_check(), notice_callback(), attempt);
  }

  const std::string& base_url() const { return base_url_; }
  const HttpClientPtr& http() const { return http_; }
  const PauseFlag& pause_flag() const { return pause_; }
  const RetryPolicy& policy() const { return policy_; }
  PauseCheck pause_check() const;
  NoticeCallback notice_callback() const;

 private:
  // One try: the request with the bearer token; a transport failure is already a NetworkError.
  Result<HttpResponse> send_once(std::string_view method, std::string_view path,
                                 const Json* body,
                                 std::function<Status()> interrupt = {}) const;
  template <class T>
  Result<T> request(std::string_view method, std::string_view path, const Json* body,
                    Result<T> (*decode)(const HttpResponse&)) const;

  std::string base_url_;
  std::string upload_token_;
  RetryPolicy policy_;
  HttpClientPtr http_;
  PauseFlag pause_;
  EventSink sink_;
};

}  // namespace reelhaul
