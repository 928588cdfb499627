// The end of a transfer: waiting until the receiver has validated what arrived, and the test
// that a received delivery's validation really was confirmed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cloud/receiver_client.h"
#include "cloud/records.h"
#include "lib/clock.h"
#include "lib/error.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"

namespace reelhaul {

// A receiver's own texts (a delivery's state and error) are quoted in messages cut to this
// many bytes (cut_text: whole characters, then an ellipsis): room for the longest real
// refusal, a hash mismatch naming a long path and two digests, and never a copy of a text of
// megabytes.
inline constexpr std::size_t kQuotedReceiverTextBytes = 512;
std::string quoted_receiver_text(std::string_view text);

// Success when the delivery carries a passed validation of level 2 or more.
Status check_verification_confirmed(const ReceiverDelivery& delivery);

// Polls the delivery every 2 s while the receiver is verifying; succeeds with a
// DeliveryReceived event once it is received and confirmed.
Status wait_for_verification(const ReceiverClient& client, const std::string& delivery_path,
                             const PauseFlag& pause, const EventSink& sink, Clock& clock);

}  // namespace reelhaul
