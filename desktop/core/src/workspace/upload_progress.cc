/*
 * Turns each upload-engine event into changes on a TransferController. apply_upload_event first
 * drops the hash progress and the cloud-download path when the event no longer concerns them, then
 * dispatches on the event type. An inventory rebuilds the file rows and, on a rerun of the same
 * package, takes a floor of the figures the card showed. Progress events update the engine's own
 * run account (`upload_run`) and show the larger of it and the floor until the floor is dropped.
 * Refusals set the check states and choose a status text by stage and by whether the message reads
 * as technical.
 */
#include "workspace/upload_progress.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "text/dcp_kind_texts.h"
#include "text/format.h"
#include "text/refusal_texts.h"
#include "text/state_texts.h"
#include "workspace/session_files.h"
#include "workspace/transfer_controller.h"

namespace reelhaul {
namespace {

constexpr std::string_view kTooLarge = "dcp_too_large_for_kind";
// The refusal message is cut to this many Unicode scalar values before its texts are looked up, so
// an overlong message is never matched in full.
constexpr std::size_t kRefusalMatchChars = 1024;

// The first `max_chars` Unicode scalar values of `text` (malformed bytes count as one each).
std::string first_chars(const std::string& text, std::size_t max_chars) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < max_chars) {
    std::size_t before = pos;
    // When no code point is read and `pos` did not move, one byte is skipped so the loop always
    // advances; each pass counts as one character whatever it consumed.
    if (!next_code_point(text, pos) && pos == before) ++pos;
    ++count;
  }
  // `pos` always lies on the boundary just after the last counted character, so the prefix ends
  // cleanly.
  return text.substr(0, pos);
}

// Whether the rows list exactly these files, paths and sizes, in this order.
bool same_package(const std::vector<FileProgress>& rows, const std::vector<ManifestFile>& files) {
  // ranges::equal also returns false when the two lists differ in length, so an added or dropped
  // file breaks the match.
  return std::ranges::equal(rows, files, [](const FileProgress& row, const ManifestFile& file) {
    return row.path == file.path && row.size == file.size;
  });
}

// The figures the card shows, kept for the run that begins. A row counts as finished when the
// engine completed it in the last run, or before it when that run was still walking.
UploadRun::Floor shown_floor(const TransferController& c) {
  const UploadRun& run = c.upload_run;
  // The totals come from the card, not the engine, so a floor taken from an earlier floor keeps
  // the higher figures.
  UploadRun::Floor floor{c.sent_bytes, c.files_done, {}};
  floor.files.reserve(c.files.size());
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    // A finished mark survives from the previous floor, so a file completed two runs back still
    // counts as finished if the last run never got past its walk.
    const bool finished =
        (i < run.files.size() && run.files[i].finished) ||
        (run.floor && i < run.floor->files.size() && run.floor->files[i].finished);
    floor.files.push_back({c.files[i].sent, c.files[i].touched, finished});
  }
  return floor;
}

// Chooses the floor before the rows are replaced, because both shown_floor and same_package read
// the old rows.
void apply_inventory(TransferController& c, TransferEvent::InventoryReady inventory) {
  std::optional<UploadRun::Floor> floor;
  // Only a package that was started before can take a floor; the first inventory of a controller
  // takes none.
  if (c.upload_started) {
    if (!c.files.empty() && same_package(c.files, inventory.files)) {
      floor = shown_floor(c);
    } else if (c.files.empty() && inventory.total_bytes == c.total_bytes) {
      // Restarted program: the saved status gave the bytes, nothing of the rows.
      floor = UploadRun::Floor{c.sent_bytes, c.files_done, {}};
    } else {
      // Another package: nothing of what was sent of the last one is its own.
      c.sent_bytes = 0;
      c.files_done = 0;
    }
  }
  c.upload_started = true;
  if (c.options) {
    // When the started marker cannot be written, the pause flag is set.
    if (!write_started_marker(c.options->state)) c.pause_flag->store(true);
  }
  // The rate sampler restarts with this run: its clock starts now and its old sample and average
  // are gone, because run_bytes count from zero again.
  c.rate.reset();
  c.rate_sample = RateSample{};
  c.rate_clock = c.clock->now();
  c.upload_run = UploadRun{};
  // One engine entry per inventory row, all at zero, so run.files stays aligned by index with
  // c.files.
  c.upload_run.files.resize(inventory.files.size());
  c.files.clear();
  c.files.reserve(inventory.files.size());
  for (std::size_t i = 0; i < inventory.files.size(); ++i) {
    ManifestFile& file = inventory.files[i];
    FileProgress row{std::move(file.path), file.size, 0, false};
    // A floor row is copied by index, which matches the new row because a floor with rows is only
    // taken when paths and sizes are equal in order.
    if (floor && i < floor->files.size()) {
      row.sent = floor->files[i].sent;
      row.touched = floor->files[i].touched;
    }
    c.files.push_back(std::move(row));
  }
  // The floor is stored only after the loop, which reads it through the local.
  c.upload_run.floor = std::move(floor);
  c.file_count = inventory.file_count;
  c.total_bytes = inventory.total_bytes;
  // The status line names the file count and the package size until the first progress event
  // replaces it.
  c.status_line =
      translate_plural("transfer.files", c.file_count, {{"size", format_size(c.total_bytes)}});
}

// Shows one row as the engine counts it, or, while a floor stands, at least as the floor had it.
void show_row(TransferController& c, std::size_t i) {
  const UploadRun& run = c.upload_run;
  FileProgress& row = c.files[i];
  // Starts from the engine's figures, then raises them to the floor. Example: engine 200 bytes,
  // floor 500 gives 500; once the floor is gone, the row shows 200.
  row.sent = run.files[i].sent;
  row.touched = run.files[i].touched;
  if (run.floor && i < run.floor->files.size()) {
    row.sent = std::max(row.sent, run.floor->files[i].sent);
    row.touched = row.touched || run.floor->files[i].touched;
  }
}

void apply_progress(TransferController& c, TransferEvent::Progress progress) {
  c.phase = TransferPhase::Uploading;
  sample_transfer_rate(c, progress.run_bytes);
  UploadRun& run = c.upload_run;
  // Keeps run.files aligned by index with the rows even when the rows were not built by an
  // inventory; new entries start at zero.
  run.files.resize(c.files.size());  // rows given without an inventory count from nothing
  // Taken before completed_files is overwritten: a rise in the count (for example 3 to 4) marks
  // the file named in this event as the one that finished.
  const bool finishing = progress.completed_files > run.completed_files;
  run.sent_bytes = progress.sent_bytes;
  run.completed_files = progress.completed_files;
  const auto row = std::ranges::find(c.files, progress.path, &FileProgress::path);
  // When the path is not among the rows, `index` equals the row count and is used only after `row`
  // has been checked.
  const auto index = static_cast<std::size_t>(row - c.files.begin());
  if (row != c.files.end()) {
    UploadRun::File& file = run.files[index];
    // The sent figure is clamped so a row never shows more than its file size.
    file.sent = std::min(progress.file_sent_bytes, progress.file_size);
    file.touched = true;
    if (finishing) file.finished = true;
  }
  if (run.floor) {
    // A run byte count above zero means the walk over what the receiver holds is over, so the
    // engine's counts now hold for every row.
    const bool walked = progress.run_bytes > 0;
    // A file the floor had finished that comes back at zero bytes of a non-empty size, without
    // finishing, means the receiver holds less than the floor claims.
    const bool restarted = row != c.files.end() && !finishing && progress.file_sent_bytes == 0 &&
                           progress.file_size > 0 && index < run.floor->files.size() &&
                           run.floor->files[index].finished;
    if (walked || restarted) {
      run.floor.reset();
      // Once the floor is dropped, every row is shown again from the engine alone, so rows may go
      // down.
      for (std::size_t i = 0; i < c.files.size(); ++i) show_row(c, i);
    }
  }
  // The current row is shown after any floor drop, so it ends up with the engine's or the floor's
  // figure, whichever now applies.
  if (row != c.files.end()) show_row(c, index);
  c.sent_bytes = progress.sent_bytes;
  c.files_done = progress.completed_files;
  if (run.floor) {
    // While the floor stands, the totals also never drop below it.
    c.sent_bytes = std::max(c.sent_bytes, run.floor->sent_bytes);
    c.files_done = std::max(c.files_done, run.floor->files_done);
  }
  c.total_bytes = progress.total_bytes;
  c.file_count = progress.total_files;
  c.detail_text = std::move(progress.path);
  c.status_line = format_sending_progress(c.files_done, c.file_count, c.sent_bytes, c.total_bytes);
}

void apply_refusal(TransferController& c, TransferEvent::ValidationFailed failed) {
  // A too-large package ends here with its own text, which is kept as the refusal text; the source
  // check is marked failed whether one ran or not.
  if (failed.message == kTooLarge) {
    c.source_check_state = SourceCheckState::Failed;
    c.refused_too_large = true;
    c.validation_failed = true;
    c.phase = TransferPhase::Stopped;
    c.status_line = too_large_text(c.size_limit, c.facts.dcp_bytes);
    c.refusal_text = c.status_line;
    return;
  }
  // Stage decides the check state: before arrival, a failed source check when one was run,
  // otherwise Skipped and `refused_in_transfer`; at arrival, a failed arrival check.
  const bool arrival = failed.stage == ValidationStage::Arrival;
  if (!arrival && c.source_check) {
    c.source_check_state = SourceCheckState::Failed;
  } else if (!arrival) {
    c.source_check_state = SourceCheckState::Skipped;
    c.refused_in_transfer = true;
  } else {
    c.arrival_check_state = ArrivalCheckState::Failed;
  }
  c.validation_failed = true;
  c.phase = TransferPhase::Stopped;
  std::string message = first_chars(failed.message, kRefusalMatchChars);
  // A technical text marks a corrupted package; that text is shown beneath a translated heading
  // instead of the plain reason.
  std::optional<std::string> technical = technical_refusal_text(message);
  std::string reason = refusal_text(message);
  if (arrival) {
    if (!technical) {
      c.status_line = translate_current("refusal.destination", {{"reason", reason}});
    } else {
      // At arrival, a source check that passed means the package changed on the way; otherwise it
      // could have been corrupted before it was ever checked.
      std::string_view key = c.source_check_state == SourceCheckState::Passed
                                 ? "refusal.altered_in_transfer"
                                 : "refusal.corrupted_unchecked";
      c.status_line = translate_current(key) + "\n" + *technical;
    }
    // Only arrival refusals (and too-large ones above) set the refusal text; the source and upload
    // refusals below change only the status line.
    c.refusal_text = c.status_line;
  } else if (c.source_check) {
    if (!technical) {
      c.status_line = translate_current("refusal.source", {{"reason", reason}});
    } else {
      c.status_line = translate_current("refusal.source_corrupted") + "\n" + *technical;
    }
  } else {
    c.status_line = translate_current("refusal.upload", {{"reason", reason}});
  }
}

}  // namespace

void sample_transfer_rate(TransferController& c, std::uint64_t run_bytes) {
  // Without a start time nothing is sampled; the clock is set when an inventory arrives.
  if (!c.rate_clock) return;
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(c.clock->now() - *c.rate_clock);
  // The first call only records a starting point; a rate needs two samples.
  if (!c.rate_sample) {
    c.rate_sample = RateSample{now, run_bytes};
    return;
  }
  // When the byte count has not grown, the old sample is kept, so the next interval spans the
  // pause.
  if (run_bytes <= c.rate_sample->bytes) return;
  double dt = std::chrono::duration<double>(now - c.rate_sample->elapsed).count();
  if (dt < 0) dt = 0;
  // Intervals shorter than 1 ms are skipped because the division would inflate the rate; a clock
  // that went back gives 0 and is skipped too.
  if (dt < 0.001) return;
  double instant = static_cast<double>(run_bytes - c.rate_sample->bytes) / dt;
  // Example: 1,000,000 bytes in 0.5 s gives 2,000,000 B/s; with a previous rate of 1,000,000 the
  // new one is 0.3·2,000,000 + 0.7·1,000,000 = 1,300,000.
  c.rate = c.rate ? 0.3 * instant + 0.7 * *c.rate : instant;
  c.rate_sample = RateSample{now, run_bytes};
}

void apply_upload_event(TransferController& c, TransferEvent event) {
  using E = TransferEvent;
  // Hash progress only shows while hash events keep coming; any other event removes the bar.
  if (!event.get<E::HashProgress>()) c.hash_progress.reset();

  // Whether the file being downloaded from the cloud is still the one worked on.
  bool keep_download = false;
  // Hash or send progress keeps the cloud download only while it concerns that same path; network
  // and cloud-download events keep it, and every other event drops it.
  if (const auto* hash = event.get<E::HashProgress>()) {
    keep_download = c.cloud_download_path == hash->path;
  } else if (const auto* progress = event.get<E::Progress>()) {
    keep_download = c.cloud_download_path == progress->path;
  } else if (event.get<E::NetworkWaiting>() || event.get<E::NetworkRestored>() ||
             event.get<E::CloudDownload>()) {
    keep_download = true;
  }
  if (!keep_download) c.cloud_download_path.reset();

  // Event kinds not handled below change nothing beyond the two resets above.
  std::visit(
      [&c](auto&& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::SourceCheckStarted>) {
          c.source_check_state = SourceCheckState::Running;
          c.phase = TransferPhase::Checking;
          c.status_line = translate_current("progress.source_check");
        } else if constexpr (std::is_same_v<T, E::SourceCheckPassed>) {
          c.source_check_state = SourceCheckState::Passed;
        } else if constexpr (std::is_same_v<T, E::SourceCheckSkipped>) {
          c.source_check_state = SourceCheckState::Skipped;
        } else if constexpr (std::is_same_v<T, E::HashProgress>) {
          c.source_check_state = SourceCheckState::Running;
          c.phase = TransferPhase::Checking;
          // While a cloud file is still being fetched, its download text wins over the hashing
          // text.
          c.status_line =
              c.cloud_download_path
                  ? translate_current("progress.cloud_download", {{"path", *c.cloud_download_path}})
                  : translate_current("progress.source_hashes");
          c.detail_text = std::move(e.path);
          c.hash_progress = ByteProgress{e.done, e.total};
        } else if constexpr (std::is_same_v<T, E::ListingProgress>) {
          c.phase = TransferPhase::Checking;
          c.detail_text = std::move(e.path);
          // Listing happens both during the source check and on its own, and the text says which.
          c.status_line = translate_current(c.source_check_state == SourceCheckState::Running
                                                ? "progress.source_files"
                                                : "progress.folder_files");
        } else if constexpr (std::is_same_v<T, E::InventoryReady>) {
          apply_inventory(c, std::move(e));
        } else if constexpr (std::is_same_v<T, E::FactsReady>) {
          c.facts = std::move(e.facts);
        } else if constexpr (std::is_same_v<T, E::Ignored>) {
          c.ignored = IgnoredFiles{std::move(e.paths), e.count};
        } else if constexpr (std::is_same_v<T, E::InCloud>) {
          c.in_cloud = InCloudFiles{e.count, e.bytes};
        } else if constexpr (std::is_same_v<T, E::CloudDownload>) {
          c.status_line = translate_current("progress.cloud_download", {{"path", e.path}});
          c.detail_text = e.path;
          c.cloud_download_path = std::move(e.path);
        } else if constexpr (std::is_same_v<T, E::Progress>) {
          apply_progress(c, std::move(e));
        } else if constexpr (std::is_same_v<T, E::ValidationFailed>) {
          apply_refusal(c, std::move(e));
        } else if constexpr (std::is_same_v<T, E::StorageRefused>) {
          c.storage_refusal = e.http_status;
          c.status_line = storage_refusal_text(e.http_status, e.retrying);
        } else if constexpr (std::is_same_v<T, E::ArrivalCheckStarted>) {
          c.arrival_check_state = ArrivalCheckState::Running;
          c.phase = TransferPhase::ArrivalCheck;
          c.detail_text.clear();
          c.status_line = translate_current("progress.verifying");
        } else if constexpr (std::is_same_v<T, E::DeliveryReceived>) {
          c.arrival_check_state = ArrivalCheckState::Passed;
          c.phase = TransferPhase::Received;
          c.detail_text.clear();
          c.status_line = translate_current("progress.received");
          // `received` is set alongside the phase, so the transfer reads as delivered even when a
          // later event changes the phase.
          c.received = true;
        } else if constexpr (std::is_same_v<T, E::Paused>) {
          c.phase = TransferPhase::Paused;
          c.status_line = translate_current("progress.paused");
        } else if constexpr (std::is_same_v<T, E::NetworkWaiting>) {
          c.network_issue = e.issue;
          c.status_line = network_wait_text(e.issue, e.retry_in_secs);
        } else if constexpr (std::is_same_v<T, E::NetworkRestored>) {
          c.status_line = translate_current("network.restored");
        }
      },
      std::move(event.value));
}

}  // namespace reelhaul
