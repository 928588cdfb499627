/*
 * Ends a transfer by polling the receiver's delivery until it leaves the verifying state, sending
 * events to the sink and status lines to standard output. A received delivery is accepted only
 * when check_verification_confirmed finds a passed validation of level 2 or more. The receiver's
 * state and error texts are cut by quoted_receiver_text before they appear in messages.
 */
#include "transfer/arrival_check.h"

#include <iostream>

#include "lib/json.h"

namespace reelhaul {

std::string quoted_receiver_text(std::string_view text) {
  return cut_text(text, kQuotedReceiverTextBytes);
}

Status check_verification_confirmed(const ReceiverDelivery& delivery) {
  const auto& report = delivery.verification;
  // A missing report, a level below 2 or any status other than exactly "passed" fails, even when
  // the state is "received".
  if (report && report->level >= 2 && report->status == "passed") return {};
  return fail(
      "Destination has not confirmed DCP hash validation; this delivery needs a new "
      "validation");
}

Status wait_for_verification(const ReceiverClient& client, const std::string& delivery_path,
                             const PauseFlag& pause, const EventSink& sink, Clock& clock) {
  sink(TransferEvent::ArrivalCheckStarted{});
  std::cout << "Waiting for destination verification of received files\n" << std::flush;
  for (;;) {
    // The pause flag is checked once per poll, before each request to the receiver.
    if (auto s = check_pause(pause); !s) return s;
    auto delivery = client.get_delivery(delivery_path);
    // A failed poll ends the wait with that error; this loop does not poll again.
    if (!delivery) return std::unexpected(delivery.error());
    const std::string& state = delivery->state;
    // A missing error reads as empty in the messages below.
    std::string error = delivery->error.value_or("");
    if (state == "verifying") {
      // The pause flag is looked at before the next poll, not during this short sleep.
      clock.sleep_for(std::chrono::seconds(2));
      continue;
    }
    if (state == "failed") {
      sink(TransferEvent::ValidationFailed{error, ValidationStage::Arrival});
      return fail("Destination DCP validation failed: " + quoted_receiver_text(error));
    }
    if (state == "received") {
      if (auto s = check_verification_confirmed(*delivery); !s) return s;
      std::cout << "Delivery received and verified\n" << std::flush;
      sink(TransferEvent::DeliveryReceived{});
      return {};
    }
    // Any other state ends the wait: a state with no error gives "Delivery is <state>: ".
    return fail("Delivery is " + quoted_receiver_text(state) + ": " + quoted_receiver_text(error));
  }
}

}  // namespace reelhaul
