/*
 * Maps a receiver's delivery record to a DeliveryStatus. It also builds the summary of a saved
 * session, either from the session file alone or after one status request to the receiver.
 */
#include "transfer/saved_status.h"

#include <system_error>

#include "cloud/receiver_client.h"
#include "cloud/service_requests.h"
#include "network/http_client.h"
#include "transfer/arrival_check.h"
#include "transfer/receiver_session.h"

namespace reelhaul {

DeliveryStatus delivery_status_of(const ReceiverDelivery& delivery) {
  const std::string& state = delivery.state;
  // Created and uploading are treated alike. With no files listed yet, the delivery has not
  // started.
  if (state == "created" || state == "uploading") {
    if (delivery.files.empty()) return {DeliveryStatus::NotStarted{}};
    return {DeliveryStatus::Started{}};
  }
  if (state == "verifying") return {DeliveryStatus::Verifying{}};
  if (state == "received") {
    // A received delivery counts as Received only when check_verification_confirmed accepts the
    // record.
    if (check_verification_confirmed(delivery)) return {DeliveryStatus::Received{}};
    return {DeliveryStatus::Unknown{}};
  }
  // A failure without an error text gives an empty message.
  if (state == "failed") return {DeliveryStatus::Failed{delivery.error.value_or("")}};
  return {DeliveryStatus::Unknown{}};
}

Result<SessionSummary> load_saved_session(const std::filesystem::path& state_path) {
  auto saved = read_session_file(session_file_path(state_path));
  if (!saved) return std::unexpected(saved.error());
  return SessionSummary{std::move(saved->company), std::move(saved->context),
                        DeliveryStatus{DeliveryStatus::Unknown{}}};
}

Result<SessionSummary> fetch_delivery_status(const TransferOptions& options) {
  // The state database's folder is created first, because opening a session may write the database
  // and the session file beside it.
  std::filesystem::path parent = options.state.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("Cannot create " + parent.string() + ": " + ec.message());
  }
  auto http = build_http_client();
  if (!http) return std::unexpected(http.error());
  auto session = open_receiver_session(options, options.state, *http);
  if (!session) return std::unexpected(session.error());
  // The session itself carries no company or context, so those come from the session file.
  auto saved = read_session_file(session_file_path(options.state));
  if (!saved) return std::unexpected(saved.error());

  DeliveryStatus status{DeliveryStatus::Unknown{}};
  HttpRequest request;
  request.url = trim_trailing_slashes(session->base_url) + delivery_path(session->delivery_id);
  request.bearer(session->upload_token);
  // A failed send or an answer that cannot be decoded leaves status Unknown.
  if (auto response = (*http)->send(request)) {
    auto delivery = decode_response<ReceiverDelivery>(*response, &decode_receiver_delivery);
    if (delivery) status = delivery_status_of(*delivery);
  }
  return SessionSummary{std::move(saved->company), std::move(saved->context), std::move(status)};
}

}  // namespace reelhaul
