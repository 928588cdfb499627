/*
 * Builds each receiver request from the trimmed base URL, a path and the upload token, and sends
 * it through the shared HTTP client. The typed calls pass through request, which wraps one send
 * and one decode in retried. A decode error therefore reaches the retry loop just as a send error
 * does, and the loop decides whether to try again. post_json runs retry_loop for a plain Status.
 * request_part_url_once leaves out the retry layer.
 */
#include "cloud/receiver_client.h"

#include "network/url.h"

namespace reelhaul {

namespace {

// Turns a decoder of body text into the decoder-of-response form that request takes as a plain
// function pointer. Because the decoder is a template argument, each pair of type and decoder gets
// its own function with nothing captured.
template <class T, Result<T> (*Decode)(std::string_view)>
Result<T> decode_as(const HttpResponse& response) {
  return decode_response<T>(response, Decode);
}

}  // namespace

std::string delivery_path(std::string_view delivery_id) {
  return "/v1/deliveries/" + encode_path_segment(delivery_id);
}

std::string file_path(std::string_view delivery_id, std::string_view file_id) {
  return delivery_path(delivery_id) + "/files/" + encode_path_segment(file_id);
}

// Only base_url is copied, after its trailing slashes are trimmed. The token, policy, client,
// pause flag and sink are moved in.
ReceiverClient::ReceiverClient(std::string_view base_url, std::string upload_token,
                               RetryPolicy policy, HttpClientPtr http, PauseFlag pause,
                               EventSink sink)
    : base_url_(trim_trailing_slashes(base_url)),
      upload_token_(std::move(upload_token)),
      policy_(std::move(policy)),
      http_(std::move(http)),
      pause_(std::move(pause)),
      sink_(std::move(sink)) {}

ReceiverClient::ReceiverClient(const ReceiverSession& session, RetryPolicy policy,
                               HttpClientPtr http, PauseFlag pause, EventSink sink)
    : ReceiverClient(session.base_url, session.upload_token, std::move(policy), std::move(http),
                     std::move(pause), std::move(sink)) {}

// The flag is captured by value and this client is not captured, so the check stays usable for as
// long as the retry loop holds it.
PauseCheck ReceiverClient::pause_check() const {
  return [flag = pause_] { return check_pause(flag); };
}

NoticeCallback ReceiverClient::notice_callback() const {
  return [sink = sink_](const NetworkNotice& notice) { report_network_notice(sink, notice); };
}

// A null body sends no body. The retried calls leave interrupt empty; only request_part_url_once
// passes one.
Result<HttpResponse> ReceiverClient::send_once(std::string_view method, std::string_view path,
                                               const Json* body,
                                               std::function<Status()> interrupt) const {
  HttpRequest req;
  req.interrupt = std::move(interrupt);
  req.method = std::string(method);
  req.url = base_url_ + std::string(path);
  req.bearer(upload_token_);
  if (body) req.json_body(*body);
  return http_->send(req);
}

template <class T>
Result<T> ReceiverClient::request(std::string_view method, std::string_view path, const Json* body,
                                  Result<T> (*decode)(const HttpResponse&)) const {
  // The attempt captures by reference, which holds because retried runs it to the end before
  // request returns. Each try builds a fresh HttpRequest through send_once.
  return retried<T>([&]() -> Result<T> {
    auto response = send_once(method, path, body);
    if (!response) return std::unexpected(std::move(response.error()));
    return decode(*response);
  });
}

Result<ReceiverDelivery> ReceiverClient::get_delivery(std::string_view path) const {
  return request<ReceiverDelivery>("GET", path, nullptr,
                                   &decode_as<ReceiverDelivery, decode_receiver_delivery>);
}

Result<ReceiverDelivery> ReceiverClient::post_delivery(std::string_view path,
                                                       const Json& body) const {
  return request<ReceiverDelivery>("POST", path, &body,
                                   &decode_as<ReceiverDelivery, decode_receiver_delivery>);
}

Result<Parts> ReceiverClient::get_parts(std::string_view path) const {
  return request<Parts>("GET", path, nullptr, &decode_as<Parts, decode_parts>);
}

// The reply is only checked by decode_any_response and then dropped, so the loop yields a Status
// rather than a value.
Status ReceiverClient::post_json(std::string_view path, const Json& body) const {
  return retry_loop(policy_, pause_check(), notice_callback(), [&]() -> Status {
    auto response = send_once("POST", path, &body);
    if (!response) return std::unexpected(std::move(response.error()));
    return decode_any_response(*response);
  });
}

Result<SignedPart> ReceiverClient::request_part_url(std::string_view path,
                                                    std::string_view content_md5) const {
  // The body is built once and reused by reference in every retry of this call.
  Json body = part_url_body(content_md5);
  return request<SignedPart>("POST", path, &body, &decode_as<SignedPart, decode_signed_part>);
}

Result<SignedPart> ReceiverClient::request_part_url_once(std::string_view path,
                                                         std::string_view content_md5,
                                                         std::function<Status()> interrupt) const {
  Json body = part_url_body(content_md5);
  // The interrupt is moved into the request, so the HTTP client can poll it while this single send
  // is in flight.
  auto response = send_once("POST", path, &body, std::move(interrupt));
  if (!response) return std::unexpected(std::move(response.error()));
  return decode_as<SignedPart, decode_signed_part>(*response);
}

}  // namespace reelhaul
