/*
 * Persists each session's transfer status as a small JSON file beside its state database, and
 * derives that status from a live controller. build_saved_status reads a TransferController into a
 * SavedStatus. encode_saved_status and decode_saved_status convert it to and from JSON, refusing
 * duplicate keys and missing required ones, while save_saved_status and load_saved_status move it
 * through the atomic writer and a capped read. save_status_if_changed runs after each controller
 * event and throttles rewrites that only move the byte counts, and show_saved_status puts a loaded
 * status back into a controller. The snapshot functions copy what the list shows, taken from the
 * live controller while it has a session and from the entry's stored status otherwise.
 */
#include "workspace/status_file.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "i18n/translate.h"
#include "lib/json.h"
#include "lib/atomic_file.h"
#include "lib/regular_file.h"
#include "text/format.h"
#include "workspace/session_files.h"
#include "workspace/transfer_controller.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace fs = std::filesystem;

namespace {

// Each text's position is the SavedTransferStatus value it names: both conversions below cast
// between index and enum, so this order must match the enum's.
constexpr std::array<std::string_view, 8> kStatusTexts = {
    "not_started", "running",     "waiting_network", "verifying",
    "paused",      "interrupted", "received",        "refused"};

// Status files are a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxStatusFileBytes = 4 << 20;

// Least gap between rewrites of a running transfer whose only change is its byte counts, unless it
// grew by at least one percent.
constexpr std::chrono::seconds kProgressWriteInterval{60};

// An empty list writes no key at all, so a status without that fact stays short.
void write_strings(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
  if (items.empty()) return;
  w.key(key).begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
}

// Reads a JSON array whose elements must all be strings; the first element that is not one fails
// the whole read.
Result<std::vector<std::string>> read_strings(JsonReader& r) {
  std::vector<std::string> out;
  if (auto s = r.begin_array("a sequence"); !s) return std::unexpected(s.error());
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto text = r.read_string();
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

// A JSON null gives an empty optional and a string gives its text; anything else fails inside
// read_string.
Result<std::optional<std::string>> read_optional_string(JsonReader& r) {
  auto null = r.take_null();
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<std::string>();
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Both paths and count must be present, each at most once, in any order; unknown keys are skipped.
Result<IgnoredFiles> read_ignored(JsonReader& r) {
  IgnoredFiles ignored;
  bool have_paths = false;
  bool have_count = false;
  std::set<std::string> seen;
  if (auto s = r.begin_object("struct IgnoredFiles"); !s) return std::unexpected(s.error());
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (!seen.insert(**key).second)
      return std::unexpected(r.error_here("duplicate field `" + cut_text(**key) + "`"));
    if (**key == "paths") {
      auto paths = read_strings(r);
      if (!paths) return std::unexpected(paths.error());
      ignored.paths = std::move(*paths);
      have_paths = true;
    } else if (**key == "count") {
      auto count = r.read_u64();
      if (!count) return std::unexpected(count.error());
      ignored.count = *count;
      have_count = true;
    } else if (auto s = r.skip_value(); !s) {
      return std::unexpected(s.error());
    }
  }
  if (!have_paths) return std::unexpected(r.error_here("missing field `paths`"));
  if (!have_count) return std::unexpected(r.error_here("missing field `count`"));
  return ignored;
}

}  // namespace

// A value outside the table encodes as the first text, so encoding never fails; that text decodes
// back as index 0, not the original value.
std::string_view saved_transfer_status_text(SavedTransferStatus status) {
  auto index = static_cast<std::size_t>(status);
  return index < kStatusTexts.size() ? kStatusTexts[index] : kStatusTexts[0];
}

// An unknown text gives none, which decode_saved_status turns into an "unknown variant" error.
std::optional<SavedTransferStatus> saved_transfer_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<SavedTransferStatus>(i);
  }
  return std::nullopt;
}

// Seven core keys are always written; before_upload, ignored and each fact are written only when
// set.
std::string encode_saved_status(const SavedStatus& status) {
  JsonWriter w;
  w.begin_object();
  w.key("film").optional_string(status.film);
  w.key("recipient").string(status.recipient);
  w.key("total_bytes").number(status.total_bytes);
  w.key("completed_bytes").number(status.completed_bytes);
  w.key("status").string(saved_transfer_status_text(status.status));
  w.key("refusal").optional_string(status.refusal);
  if (status.before_upload) w.key("before_upload").boolean(true);
  if (status.ignored) {
    w.key("ignored").begin_object();
    w.key("paths").begin_array();
    for (const auto& path : status.ignored->paths) w.string(path);
    w.end_array();
    w.key("count").number(status.ignored->count);
    w.end_object();
  }
  const DcpFacts& facts = status.facts;
  if (!facts.kind.empty()) w.key("kind").string(facts.kind);
  write_strings(w, "content_kinds", facts.content_kinds);
  write_strings(w, "audio_languages", facts.audio_languages);
  write_strings(w, "subtitle_languages", facts.subtitle_languages);
  if (!facts.durations.empty()) {
    w.key("durations").begin_array();
    for (auto seconds : facts.durations) w.number(seconds);
    w.end_array();
  }
  if (!facts.versions.empty()) {
    w.key("versions").begin_array();
    for (auto version : facts.versions) w.string(version_kind_code(version));
    w.end_array();
  }
  if (facts.dcp_bytes != 0) w.key("dcp_bytes").number(facts.dcp_bytes);
  if (!facts.title.empty()) w.key("title").string(facts.title);
  w.key("updated_at").number(status.updated_at);
  w.end_object();
  return w.take();
}

// Decodes strictly: one object, each key at most once, the four required keys present, and
// r.finish must succeed afterwards. Keys it does not know are skipped, so files with extra keys
// still load. Every failure returns the reader's error at its current position.
Result<SavedStatus> decode_saved_status(std::string_view text) {
  JsonReader r(text);
  SavedStatus status;
  std::set<std::string> seen;
  if (auto s = r.begin_object("struct SavedStatus"); !s) return std::unexpected(s.error());
  for (;;) {
    auto key_or = r.next_key();
    if (!key_or) return std::unexpected(key_or.error());
    if (!*key_or) break;
    const std::string& key = **key_or;
    if (!seen.insert(key).second) {
      return std::unexpected(r.error_here("duplicate field `" + cut_text(key) + "`"));
    }
    Status step;
    // The helpers each read one value into their target and hand the reader's error back as the
    // step's result.
    auto take_text = [&](std::string& into) -> Status {
      auto v = r.read_string();
      if (!v) return std::unexpected(v.error());
      into = std::move(*v);
      return {};
    };
    auto take_u64 = [&](std::uint64_t& into) -> Status {
      auto v = r.read_u64();
      if (!v) return std::unexpected(v.error());
      into = *v;
      return {};
    };
    auto take_strings = [&](std::vector<std::string>& into) -> Status {
      auto v = read_strings(r);
      if (!v) return std::unexpected(v.error());
      into = std::move(*v);
      return {};
    };
    auto take_optional = [&](std::optional<std::string>& into) -> Status {
      auto v = read_optional_string(r);
      if (!v) return std::unexpected(v.error());
      into = std::move(*v);
      return {};
    };
    if (key == "film") {
      step = take_optional(status.film);
    } else if (key == "recipient") {
      step = take_text(status.recipient);
    } else if (key == "total_bytes") {
      step = take_u64(status.total_bytes);
    } else if (key == "completed_bytes") {
      step = take_u64(status.completed_bytes);
    } else if (key == "status") {
      // Read inline because the text must also map to a known status; an unknown one is an error
      // naming the value.
      auto v = r.read_string();
      if (!v) return std::unexpected(v.error());
      auto parsed = saved_transfer_status_from_text(*v);
      if (!parsed) return std::unexpected(r.error_here("unknown variant `" + cut_text(*v) + "`"));
      status.status = *parsed;
    } else if (key == "refusal") {
      step = take_optional(status.refusal);
    } else if (key == "before_upload") {
      auto v = r.read_bool();
      if (!v) return std::unexpected(v.error());
      status.before_upload = *v;
    } else if (key == "ignored") {
      // A null leaves status.ignored unset, the same as the key being absent; otherwise
      // read_ignored must decode an object.
      auto null = r.take_null();
      if (!null) return std::unexpected(null.error());
      if (!*null) {
        auto v = read_ignored(r);
        if (!v) return std::unexpected(v.error());
        status.ignored = std::move(*v);
      }
    } else if (key == "kind") {
      step = take_text(status.facts.kind);
    } else if (key == "content_kinds") {
      step = take_strings(status.facts.content_kinds);
    } else if (key == "audio_languages") {
      step = take_strings(status.facts.audio_languages);
    } else if (key == "subtitle_languages") {
      step = take_strings(status.facts.subtitle_languages);
    } else if (key == "durations") {
      // Each element must be an unsigned 64-bit number; the list starts empty because the key can
      // appear only once.
      if (auto s = r.begin_array("a sequence"); !s) return std::unexpected(s.error());
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto v = r.read_u64();
        if (!v) return std::unexpected(v.error());
        status.facts.durations.push_back(*v);
      }
    } else if (key == "versions") {
      // Only "ov" and "vf" are known; any other code fails the whole decode.
      auto v = read_strings(r);
      if (!v) return std::unexpected(v.error());
      for (const auto& code : *v) {
        if (code == "ov") {
          status.facts.versions.push_back(VersionKind::Ov);
        } else if (code == "vf") {
          status.facts.versions.push_back(VersionKind::Vf);
        } else {
          return std::unexpected(r.error_here("unknown variant `" + cut_text(code) + "`"));
        }
      }
    } else if (key == "dcp_bytes") {
      step = take_u64(status.facts.dcp_bytes);
    } else if (key == "title") {
      step = take_text(status.facts.title);
    } else if (key == "updated_at") {
      step = take_u64(status.updated_at);
    } else {
      // The value of an unknown key is skipped whole, so one extra key never fails the file.
      step = r.skip_value();
    }
    if (!step) return std::unexpected(step.error());
  }
  // Every other key may be absent and keeps the value of a fresh SavedStatus; these four may not.
  for (std::string_view required : {"recipient", "total_bytes", "status", "updated_at"}) {
    if (!seen.contains(std::string(required))) {
      return std::unexpected(r.error_here("missing field `" + std::string(required) + "`"));
    }
  }
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return status;
}

fs::path status_file_path(const fs::path& state_path) {
  return session_file(state_path, "status.json");
}

// Encodes the status and replaces the status file beside the state database; the writer's failure
// is what this returns.
Status save_saved_status(const fs::path& state_path, const SavedStatus& status) {
  std::string text = encode_saved_status(status);
  fs::path target = status_file_path(state_path);
  // Only a final status must survive a power cut; the others are rewritten at every change.
  bool final_status = status.status == SavedTransferStatus::Received ||
                      status.status == SavedTransferStatus::Refused;
  return write_file_atomically(target, text, final_status ? FileSync::Durable : FileSync::Cached);
}

// An error when reading fails or the JSON is bad, with the file's path added as context; none when
// the reader finds no file content to read; the decoded status otherwise.
Result<std::optional<SavedStatus>> load_saved_status(const fs::path& state_path) {
  auto text = read_regular_file(status_file_path(state_path), kMaxStatusFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<SavedStatus>();
  auto status = decode_saved_status(**text);
  if (!status) {
    return std::unexpected(
        std::move(status.error()).context("Cannot read " + status_file_path(state_path).string()));
  }
  return std::optional<SavedStatus>(std::move(*status));
}

// Checks run in priority order: received beats refused, refused beats running. Within running, a
// network wait beats the arrival check, so a controller waiting on the network during ArrivalCheck
// gives WaitingNetwork, not Verifying. Without a session there is nothing to save.
std::optional<SavedTransferStatus> saved_transfer_status(const TransferController& c) {
  if (!c.session) return std::nullopt;
  if (c.received) return SavedTransferStatus::Received;
  if (c.arrival_check_state == ArrivalCheckState::Failed || c.refused_too_large) {
    return SavedTransferStatus::Refused;
  }
  if (c.running) {
    if (c.network_issue) return SavedTransferStatus::WaitingNetwork;
    if (c.phase == TransferPhase::ArrivalCheck) return SavedTransferStatus::Verifying;
    return SavedTransferStatus::Running;
  }
  if (c.phase == TransferPhase::Stopped) return SavedTransferStatus::Interrupted;
  return c.upload_started ? SavedTransferStatus::Paused : SavedTransferStatus::NotStarted;
}

// Only film, recipient, status and time are set; byte counts and facts keep the values of a fresh
// SavedStatus.
SavedStatus new_saved_status(const SessionSummary& session, SavedTransferStatus status,
                             std::uint64_t updated_at) {
  SavedStatus out;
  out.film = non_blank_text(session.context.film);
  out.recipient = recipient_text(session);
  out.status = status;
  out.updated_at = updated_at;
  return out;
}

// Times before the epoch clamp to 0, so the unsigned field never wraps: one second before the
// epoch gives 0.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The refusal text is copied only for Refused, so text left on a controller that runs again is not
// saved. updated_at uses the controller's clock when it has one, else the real clock.
std::optional<SavedStatus> build_saved_status(const TransferController& c) {
  auto transfer_status = saved_transfer_status(c);
  if (!transfer_status) return std::nullopt;
  SavedStatus status;
  status.film = non_blank_text(c.session->context.film);
  status.recipient = recipient_text(*c.session);
  status.total_bytes = c.total_bytes;
  status.completed_bytes = c.sent_bytes;
  status.status = *transfer_status;
  if (*transfer_status == SavedTransferStatus::Refused) status.refusal = c.refusal_text;
  status.before_upload = c.refused_too_large;
  status.ignored = c.ignored;
  status.facts = c.facts;
  auto clock = c.clock ? c.clock : real_clock();
  status.updated_at = unix_seconds(clock->wall_now());
  return status;
}

// Received, Refused, Paused, NotStarted and Interrupted pass through unchanged.
SavedStatus restored_status(SavedStatus status) {
  if (status.status == SavedTransferStatus::Running ||
      status.status == SavedTransferStatus::WaitingNetwork ||
      status.status == SavedTransferStatus::Verifying) {
    // The thread that wrote it is gone.
    status.status = SavedTransferStatus::Paused;
  }
  return status;
}

// A missing, unreadable or malformed status file is ignored, and the controller keeps the phase
// and figures it already had.
void apply_saved_status(TransferController& c) {
  if (!c.options) return;
  auto loaded = load_saved_status(c.options->state);
  if (!loaded || !*loaded) return;
  show_saved_status(c, std::move(**loaded));
}

// Only Interrupted, Received and Refused change the phase; Paused and NotStarted leave it as the
// caller set it. last_saved_status becomes the restored status, so save_status_if_changed compares
// against it.
void show_saved_status(TransferController& c, SavedStatus saved) {
  SavedStatus status = restored_status(std::move(saved));
  c.total_bytes = status.total_bytes;
  // A saved count beyond the total is capped for display: completed 120 of total 100 shows 100.
  c.sent_bytes = std::min(status.completed_bytes, status.total_bytes);
  switch (status.status) {
    case SavedTransferStatus::Interrupted:
      c.phase = TransferPhase::Stopped;
      break;
    case SavedTransferStatus::Received:
      c.arrival_check_state = ArrivalCheckState::Passed;
      c.phase = TransferPhase::Received;
      c.received = true;
      c.status_line = translate_current("progress.received");
      break;
    case SavedTransferStatus::Refused:
      // A refusal before upload is a source-side failure, and its line is empty when the file held
      // no refusal text.
      if (status.before_upload) {
        c.source_check_state = SourceCheckState::Failed;
        c.refused_too_large = true;
        c.validation_failed = true;
        c.phase = TransferPhase::Stopped;
        c.status_line = status.refusal.value_or(std::string());
        c.refusal_text = status.refusal;
      } else {
        // A refusal at arrival without saved text falls back to the default text, which also
        // becomes the refusal text.
        c.arrival_check_state = ArrivalCheckState::Failed;
        c.phase = TransferPhase::Stopped;
        c.validation_failed = true;
        c.status_line =
            status.refusal ? *status.refusal : translate_current("refusal.destination_default");
        c.refusal_text = c.status_line;
      }
      break;
    default:
      break;
  }
  c.ignored = status.ignored;
  c.facts = status.facts;
  c.last_saved_status = std::move(status);
}

// Writes when any shown field other than the byte counts and the time differs. While Running with
// those fields unchanged, it writes only when the counts moved and either 60 seconds passed or
// completed bytes grew by at least one percent of the total. Example: total 1,000,000, last saved
// 200,000, now 209,000 after 10 seconds: 9,000 times 100 is 900,000, below the total, so no write;
// at 210,000 it writes. A failed write keeps the old last_saved_status, so a later call tries
// again.
void save_status_if_changed(TransferController& c) {
  if (!c.options) return;
  auto status = build_saved_status(c);
  if (!status) return;
  const auto now = c.clock->now();
  bool write = true;
  if (const auto& last = c.last_saved_status) {
    const bool same = status->status == last->status && status->film == last->film &&
                      status->recipient == last->recipient && status->refusal == last->refusal &&
                      status->before_upload == last->before_upload &&
                      status->ignored == last->ignored && status->facts == last->facts;
    if (same) {
      // In any state but Running, equal fields mean no write even when the byte counts moved.
      if (status->status != SavedTransferStatus::Running) {
        write = false;
      } else if (status->completed_bytes == last->completed_bytes &&
                 status->total_bytes == last->total_bytes) {
        write = false;
      } else {
        // After show_saved_status, last_saved_status is set but last_saved_at is not, so the first
        // moved count writes at once.
        const bool interval_passed =
            !c.last_saved_at || now - *c.last_saved_at >= kProgressWriteInterval;
        // Only increases count as growth; a smaller count gives 0 and waits for the interval.
        const std::uint64_t growth = status->completed_bytes > last->completed_bytes
                                         ? status->completed_bytes - last->completed_bytes
                                         : 0;
        // growth * 100 >= total, without overflow for any 64-bit counts.
        const bool one_percent =
            status->total_bytes != 0 &&
            static_cast<unsigned __int128>(growth) * 100 >= status->total_bytes;
        write = interval_passed || one_percent;
      }
    }
  }
  if (!write) return;
  if (!save_saved_status(c.options->state, *status)) return;
  c.last_saved_status = std::move(*status);
  c.last_saved_at = now;
}

namespace {

// Assigns `value` to `field` when they differ; true when they did.
template <class T, class V>
bool assign_if_changed(T& field, const V& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// A null value means no film: the field is cleared, and a change is reported only when it held
// one.
bool assign_text_if_changed(std::optional<std::string>& field, const std::string* value) {
  if (value == nullptr) {
    if (!field) return false;
    field.reset();
    return true;
  }
  return assign_if_changed(field, *value);
}

}  // namespace

// Uses the same test as transfer_snapshot_ref: a controller with a live status supplies its own
// facts, otherwise the entry's stored status does.
const DcpFacts& transfer_snapshot_facts(const SessionEntry& entry) {
  return saved_transfer_status(entry.controller) ? entry.controller.facts : entry.status.facts;
}

// Builds a snapshot by refreshing a default one.
TransferSnapshot snapshot_transfer_status(const SessionEntry& entry) {
  TransferSnapshot snapshot;
  refresh_transfer_snapshot(snapshot, entry);
  return snapshot;
}

// The fields of `build_saved_status` that a snapshot carries (or of the entry's own status),
// read where they are: the snapshot of every listed session is taken for each View.
TransferSnapshotRef transfer_snapshot_ref(const SessionEntry& entry) {
  // The ref points into the entry and its controller's session, so it is valid only while neither
  // changes.
  const TransferController& c = entry.controller;
  const std::optional<SavedTransferStatus> live = saved_transfer_status(c);
  TransferSnapshotRef ref;
  ref.id = &entry.id;
  ref.facts = &transfer_snapshot_facts(entry);
  if (live) {
    const std::optional<std::string>& own_film = c.session->context.film;
    if (own_film && !is_blank(*own_film)) ref.film = &*own_film;
    const std::optional<std::string>& name = c.session->context.recipient_name;
    ref.recipient = name && !is_blank(*name) ? &*name : &c.session->company.name;
    ref.total_bytes = c.total_bytes;
    ref.completed_bytes = c.sent_bytes;
    ref.status = *live;
  } else {
    if (entry.status.film) ref.film = &*entry.status.film;
    ref.recipient = &entry.status.recipient;
    ref.total_bytes = entry.status.total_bytes;
    ref.completed_bytes = entry.status.completed_bytes;
    ref.status = entry.status.status;
  }
  // A controller without a session is never idle, whatever its running flag says.
  ref.idle = live.has_value() && !c.running;
  ref.stopping = c.stop_requested;
  // Received and Refused are final; every other status counts as unfinished.
  ref.unfinished =
      ref.status != SavedTransferStatus::Received && ref.status != SavedTransferStatus::Refused;
  return ref;
}

// Only hints the cache about the fields that each snapshot step will read, and changes nothing; it
// dereferences the session only after checking that one is present.
void prefetch_snapshot_inputs(const SessionEntry& entry, SnapshotStep step) {
  const TransferController& c = entry.controller;
  switch (step) {
    case SnapshotStep::Lines:
      // The controller's state and figures, and whether it has a session (kept after the
      // session's record, some lines further on).
      __builtin_prefetch(&c.total_bytes);
      __builtin_prefetch(&c.phase);
      __builtin_prefetch(reinterpret_cast<const char*>(&c.session + 1) - 1);
      __builtin_prefetch(&entry.id);
      return;
    case SnapshotStep::Records:
      if (c.session) {
        __builtin_prefetch(&c.session->context.film);
        __builtin_prefetch(&c.session->context.recipient_name);
      } else {
        __builtin_prefetch(&entry.status.film);
        __builtin_prefetch(&entry.status.status);
      }
      return;
    case SnapshotStep::Texts:
      if (c.session) {
        const BusinessContext& context = c.session->context;
        if (context.film) __builtin_prefetch(context.film->data());
        if (context.recipient_name) __builtin_prefetch(context.recipient_name->data());
      }
      return;
  }
}

// The pointers refer into the snapshot, so the ref must not outlive it or outlast a change to its
// film.
TransferSnapshotRef transfer_snapshot_ref(const TransferSnapshot& snapshot) {
  const SavedStatus& s = snapshot.status;
  return {
      .id = &snapshot.id,
      .film = s.film ? &*s.film : nullptr,
      .recipient = &s.recipient,
      .facts = &s.facts,
      .total_bytes = s.total_bytes,
      .completed_bytes = s.completed_bytes,
      .status = s.status,
      .stopping = snapshot.stopping,
      .idle = snapshot.idle,
      .unfinished = snapshot.unfinished,
  };
}

// Copies field by field and says whether anything differed, so an unchanged row can be skipped. A
// running transfer whose sent bytes moved from 10 to 20 returns true through completed_bytes
// alone.
bool refresh_transfer_snapshot(TransferSnapshot& snapshot, const SessionEntry& entry) {
  const TransferSnapshotRef ref = transfer_snapshot_ref(entry);
  bool changed = assign_if_changed(snapshot.id, *ref.id);
  SavedStatus& s = snapshot.status;
  changed |= assign_text_if_changed(s.film, ref.film);
  changed |= assign_if_changed(s.recipient, *ref.recipient);
  changed |= assign_if_changed(s.total_bytes, ref.total_bytes);
  changed |= assign_if_changed(s.completed_bytes, ref.completed_bytes);
  changed |= assign_if_changed(s.status, ref.status);
  changed |= assign_if_changed(s.facts, *ref.facts);
  // The rest of the saved status is never carried.
  changed |= assign_if_changed(s.refusal, std::nullopt);
  changed |= assign_if_changed(s.before_upload, false);
  changed |= assign_if_changed(s.ignored, std::nullopt);
  // Pinning updated_at to 0 keeps the clock from making two snapshots of one state differ.
  changed |= assign_if_changed(s.updated_at, std::uint64_t{0});
  changed |= assign_if_changed(snapshot.idle, ref.idle);
  changed |= assign_if_changed(snapshot.stopping, ref.stopping);
  changed |= assign_if_changed(snapshot.unfinished, ref.unfinished);
  return changed;
}

}  // namespace reelhaul
