// The one entry of a transfer.
#pragma once

#include "lib/error.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"
#include "lib/transfer_options.h"

namespace reelhaul {

// Runs one transfer synchronously on the calling thread: success when the delivery was
// received and verified, or when the run stopped early for a pause or the new-parts limit
// (the last event is then Paused); otherwise the error that ended it. A rerun with the same
// options resumes from the state database.
Status run_transfer(const TransferOptions& options, const PauseFlag& pause, EventSink sink);

}  // namespace reelhaul
