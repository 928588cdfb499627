// How the upload engine's progress events change a transfer controller: phase, check steps,
// status line and current path, counters, file rows, facts, ignored and in-cloud files, the
// refusal text, and the transfer rate. Each event overwrites the fields it concerns; no
// history is kept.
//
// Threads: under the Host lock (the poll).
#pragma once

#include <cstdint>

#include "lib/transfer_contract.h"

namespace reelhaul {

struct TransferController;

// Applies one engine event to the controller. Cannot fail.
void apply_upload_event(TransferController& controller, TransferEvent event);

// Feeds the rate sampler with the run's bytes: an exponential average (0.3 new, 0.7 old) of
// the bytes per second between samples at least 1 ms apart.
void sample_transfer_rate(TransferController& controller, std::uint64_t run_bytes);

}  // namespace reelhaul
