// Shipping the journal to the receiver's service.
#pragma once

#include <string>

#include "journal/journal.h"
#include "lib/error.h"

namespace reelhaul {

// Gives the journal a sender that POSTs its batches to base_url + "/v1/deliveries/" +
// delivery_id + "/journal" with the upload token, on a client of its own (5 s to connect,
// 15 s in all), so a slow journal service never holds a transfer up for long. A sender
// attached earlier is replaced.
Status attach_journal_sender(Journal& journal, const std::string& base_url,
                             const std::string& delivery_id, const std::string& upload_token);

}  // namespace reelhaul
