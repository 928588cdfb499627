// The saved status of one transfer session: the file "<id>.status.json" beside its state
// database, which lets the list show a session's film, recipient, progress and outcome without
// opening it, and lets a restored controller show where it stood.
//
// The file is one compact JSON object (fixed key order, no line end), written by the atomic
// writer through the temporary sibling "<id>.status.json.tmp" and a rename, so a reader sees
// the old or the new file, never a part, and a link left in either place is never written
// through. Only final statuses (received, refused) are flushed to the disk.
//
// Threads: everything here runs under the Host lock (main or publisher thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/transfer_contract.h"
#include "transfer/saved_status.h"

namespace reelhaul {

struct TransferController;
struct SessionEntry;

enum class SavedTransferStatus : std::uint8_t {
  NotStarted = 0,
  Running = 1,
  WaitingNetwork = 2,
  Verifying = 3,
  Paused = 4,
  Interrupted = 5,
  Received = 6,
  Refused = 7,
};

// "not_started", "running", "waiting_network", "verifying", "paused", "interrupted",
// "received", "refused".
std::string_view saved_transfer_status_text(SavedTransferStatus status);
std::optional<SavedTransferStatus> saved_transfer_status_from_text(std::string_view text);

// Files of the folder that are not part of the package.
struct IgnoredFiles {
  std::vector<std::string> paths;  // at most the first 20 the engine reported
  std::uint64_t count = 0;         // all of them
  bool operator==(const IgnoredFiles&) const = default;
};

struct SavedStatus {
  std::optional<std::string> film;
  std::string recipient;
  std::uint64_t total_bytes = 0;
  std::uint64_t completed_bytes = 0;
  SavedTransferStatus status = SavedTransferStatus::NotStarted;
  std::optional<std::string> refusal;
  bool before_upload = false;
  std::optional<IgnoredFiles> ignored;
  DcpFacts facts;
  std::uint64_t updated_at = 0;
  bool operator==(const SavedStatus&) const = default;
};

// What the view, the abandon check and the removal read of a session. `status` carries only
// film, recipient, the byte counts, the status and the facts (the rest is left empty).
struct TransferSnapshot {
  std::string id;
  SavedStatus status;
  bool stopping = false;    // a stop was asked and the worker has not ended
  bool idle = false;        // the status is live and nothing runs on the controller
  bool unfinished = false;  // neither received nor refused
  bool operator==(const TransferSnapshot&) const = default;
};

// The file's exact text.
std::string encode_saved_status(const SavedStatus& status);
// The reading rules: keys in any order, unknown keys skipped, required keys, no duplicate,
// exact types and names.
[[nodiscard]] Result<SavedStatus> decode_saved_status(std::string_view text);

// "<id>.status.json" beside the state database.
std::filesystem::path status_file_path(const std::filesystem::path& state_path);

// Writes the status file (temporary sibling, rename; fsync for received and refused only).
[[nodiscard]] Status save_saved_status(const std::filesystem::path& state_path,
                                       const SavedStatus& status);
// None when the file does not exist; an error for any other read failure or invalid content.
[[nodiscard]] Result<std::optional<SavedStatus>> load_saved_status(
    const std::filesystem::path& state_path);

// The controller's status, or none without a session.
std::optional<SavedTransferStatus> saved_transfer_status(const TransferController& controller);
// The controller's status record, or none without a session.
std::optional<SavedStatus> build_saved_status(const TransferController& controller);
// The status as read back after a restart: running, waiting for the network and verifying
// become paused, since nothing runs any more.
SavedStatus restored_status(SavedStatus status);
// Shows the controller's saved status (nothing without options, file or valid content).
void apply_saved_status(TransferController& controller);
// Shows a saved status already read from the controller's status file.
void show_saved_status(TransferController& controller, SavedStatus status);
// Writes the controller's status when it changed enough: any field but the byte counts and
// time, or while running 1 % of the package or 60 s since the last write.
void save_status_if_changed(TransferController& controller);
// What `snapshot_transfer_status` copies, read where it is instead: the texts and facts point
// into the session (or into a snapshot), so that a View built once and dropped makes no copy
// of every listed session. Valid while what it points into is unchanged.
struct TransferSnapshotRef {
  const std::string* id = nullptr;
  const std::string* film = nullptr;  // null when the snapshot has none
  const std::string* recipient = nullptr;
  const DcpFacts* facts = nullptr;
  std::uint64_t total_bytes = 0;
  std::uint64_t completed_bytes = 0;
  SavedTransferStatus status = SavedTransferStatus::NotStarted;
  bool stopping = false;
  bool idle = false;
  bool unfinished = false;
};
TransferSnapshotRef transfer_snapshot_ref(const SessionEntry& entry);
// Asks the processor for what `transfer_snapshot_ref(entry)` reads, for a caller that reads
// the sessions of a long list in turn and calls it a few sessions ahead, once per step and
// the steps in order, some sessions apart: `SnapshotStep::Lines` the lines of the entry and
// its controller, `Records` the session record that those tell is there, `Texts` the texts
// that it holds elsewhere. Each step reads only what the one before asked for. Changes
// nothing.
enum class SnapshotStep : std::uint8_t { Lines = 0, Records = 1, Texts = 2 };
void prefetch_snapshot_inputs(const SessionEntry& entry, SnapshotStep step);
TransferSnapshotRef transfer_snapshot_ref(const TransferSnapshot& snapshot);
// The live status of the entry's controller, else the entry's own snapshot.
TransferSnapshot snapshot_transfer_status(const SessionEntry& entry);
// Makes `snapshot` equal to `snapshot_transfer_status(entry)` in place, copying only the
// fields that differ (nothing is allocated when none does); true when one did.
bool refresh_transfer_snapshot(TransferSnapshot& snapshot, const SessionEntry& entry);
// The facts that `snapshot_transfer_status(entry)` carries, without taking the snapshot.
const DcpFacts& transfer_snapshot_facts(const SessionEntry& entry);

// A status of a session that has no readable status file: film and recipient from the
// session, no bytes, no refusal, no ignored files, empty facts.
SavedStatus new_saved_status(const SessionSummary& session, SavedTransferStatus status,
                             std::uint64_t updated_at);

// Unix seconds of `time`; 0 before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

}  // namespace reelhaul
