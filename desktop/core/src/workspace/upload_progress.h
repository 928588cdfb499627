// How the upload engine's progress events change a transfer controller: phase, check steps,
// status line and current path, counters, file rows, facts, ignored and in-cloud files, the
// refusal text, and the transfer rate. Each event overwrites the fields it concerns, with one
// exception: a rerun of the same package keeps the figures reached before it while its engine
// walks again over what the receiver holds (`UploadRun`).
//
// Threads: under the Host lock (the poll).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/transfer_contract.h"

namespace reelhaul {

struct TransferController;

// The engine's own account of the run under way, beside the figures the card shows.
//
// A rerun's engine counts from nothing: it walks again over the files the receiver holds
// (each finished one, then the parts held of the next), and only then sends anything. Until
// its events show where it truly stands, the card keeps the figures it had reached (`floor`),
// so that a plain resume never goes back. The floor goes, and the card shows the engine's
// figures, as soon as either is known:
//   - the walk is over: the engine reports bytes sent by this run (`run_bytes` above 0), so
//     every file before the current one, and the current one, are counted as the receiver
//     holds them;
//   - the receiver holds less: the engine starts again from its first byte a file it had
//     finished before.
// A floor is taken only for the same package: the same files, paths and sizes, in the same
// order. After a restart of the program no rows are known, so only the byte count (restored
// from the saved status) is kept, and only while the package's size is unchanged.
struct UploadRun {
  struct File {
    std::uint64_t sent = 0;
    bool touched = false;
    bool finished = false;  // the engine completed it
  };
  struct Floor {
    std::uint64_t sent_bytes = 0;
    std::uint64_t files_done = 0;
    std::vector<File> files;  // one per inventory row; empty after a restart of the program
  };
  std::vector<File> files;  // one per inventory row, as the engine counts them in this run
  std::uint64_t sent_bytes = 0;
  std::uint64_t completed_files = 0;
  std::optional<Floor> floor;
};

// Applies one engine event to the controller. Cannot fail.
void apply_upload_event(TransferController& controller, TransferEvent event);

// Feeds the rate sampler with the run's bytes: an exponential average (0.3 new, 0.7 old) of
// the bytes per second between samples at least 1 ms apart.
void sample_transfer_rate(TransferController& controller, std::uint64_t run_bytes);

}  // namespace reelhaul
