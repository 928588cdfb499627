/*
 * Builds one TransferController and runs its commands: restoring a saved session under its lock,
 * opening a delivery's session by id, applying a picked folder and starting an upload. Commands
 * change the controller directly. The two worker bodies run on detached threads with their own
 * copies of the engine, options, event sender and notifier, and report only by posting
 * ControllerEvent values. Each command that starts a thread first takes an activity guard handle
 * and sets `running`. If the thread cannot start, it puts back what it changed. The session's lock
 * lives in `lock_file` for as long as the controller keeps the session.
 */
#include "workspace/transfer_controller.h"

#include <system_error>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "network/network_failure.h"
#include "workspace/artwork_fetch.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/worker_thread.h"

namespace reelhaul {
namespace fs = std::filesystem;

TransferController new_transfer_controller(fs::path data_dir, ServiceConfig config,
                                           Notifier notifier, std::shared_ptr<ActivityGuard> guard,
                                           std::shared_ptr<Updater> updater, EnginePtr engine,
                                           std::shared_ptr<Clock> clock) {
  TransferController c;
  c.events = make_channel<ControllerEvent>(kControllerEventCapacity);
  c.config = std::move(config);
  c.data_dir = std::move(data_dir);
  c.pause_flag = make_pause_flag();
  c.activity_guard = std::move(guard);
  c.notifier = std::move(notifier);
  c.updater = std::move(updater);
  // After this, engine and clock are never null, which later calls such as
  // `controller.engine->load_saved_session` rely on.
  c.engine = engine ? std::move(engine) : real_engine();
  c.clock = clock ? std::move(clock) : real_clock();
  return c;
}

TransferOptions build_transfer_options(const TransferController& controller,
                                       const fs::path& state_path, std::string folder,
                                       std::optional<std::string> invitation) {
  TransferOptions options;
  // No cap on new parts. Local validation starts on, but start_transfer replaces it with the
  // controller's `source_check`.
  options.max_new_parts = std::nullopt;
  options.folder = fs::path(std::move(folder));
  options.state = state_path;
  options.client = transfer_client_text(controller.config);
  options.central = controller.config.central_url;
  options.invitation = std::move(invitation);
  options.allow_http = controller.config.allow_http;
  options.local_validation = true;
  return options;
}

void set_controller_notice(TransferController& controller, NoticeTone tone, std::string text) {
  // status_line takes a copy before the text is moved into the notice; the other order would leave
  // status_line empty.
  controller.status_line = text;
  controller.notice = Notice{tone, std::move(text)};
}

void set_controller_error(TransferController& controller, std::string text) {
  set_controller_notice(controller, NoticeTone::Error, std::move(text));
}

std::string lock_failed_text(const Error& error, const fs::path& state_path) {
  return translate_current("session.open_failed",
                           {{"reason", lock_failure_reason(error, state_path)}});
}

namespace {

// Locks the session and makes the controller hold it: every step of a restore but its saved
// status and its artwork.
RestoreOutcome take_session(TransferController& controller, const fs::path& state_path,
                            SessionSummary summary, std::string* lock_failure) {
  // A held lock is the only case that leaves both the controller and `lock_failure` untouched, so
  // the caller can tell another holder apart from a broken lock file.
  auto lock = lock_session(state_path);
  if (!lock) {
    if (lock_held_elsewhere(lock.error())) return RestoreOutcome::HeldElsewhere;
    if (lock_failure != nullptr) *lock_failure = lock_failed_text(lock.error(), state_path);
    return RestoreOutcome::LockFailed;
  }
  // Resetting first destroys any lock held before, instead of handing it to SessionLock's move
  // assignment.
  controller.lock_file.reset();
  controller.lock_file = std::move(*lock);
  std::string folder = read_session_folder(state_path);
  controller.upload_started = session_started(state_path);
  controller.options =
      build_transfer_options(controller, state_path, std::move(folder), std::nullopt);
  // A session whose upload already began comes back Paused; one that never started comes back
  // Ready.
  controller.phase = controller.upload_started ? TransferPhase::Paused : TransferPhase::Ready;
  controller.session = std::move(summary);
  controller.status_line = translate_current("session.restored");
  return RestoreOutcome::Restored;
}

}  // namespace

RestoreOutcome restore_session(TransferController& controller, const fs::path& state_path,
                               std::string* lock_failure) {
  // An unreadable session file returns before any lock is taken, so nothing on the controller
  // changes.
  auto summary = controller.engine->load_saved_session(state_path);
  if (!summary) return RestoreOutcome::SessionUnreadable;
  RestoreOutcome outcome = take_session(controller, state_path, std::move(*summary), lock_failure);
  if (outcome != RestoreOutcome::Restored) return outcome;
  // Saved status and artwork come only after the lock is held, so a session held elsewhere stays
  // blank here.
  apply_saved_status(controller);
  start_image_fetch(controller);
  return outcome;
}

RestoreOutcome restore_read_session(TransferController& controller, const fs::path& state_path,
                                    SessionSummary summary, std::optional<SavedStatus> saved,
                                    std::string* lock_failure) {
  RestoreOutcome outcome = take_session(controller, state_path, std::move(summary), lock_failure);
  if (outcome != RestoreOutcome::Restored) return outcome;
  if (saved) show_saved_status(controller, std::move(*saved));
  start_image_fetch(controller);
  return outcome;
}

DeliveryCheckFailure classify_delivery_check_failure(const Error& error) {
  if (const auto* network = error.find<NetworkError>()) {
    // The conversion keeps the numeric value, so each NetworkIssue maps to the
    // DeliveryCheckFailure with the same number.
    return static_cast<DeliveryCheckFailure>(network->issue);
  }
  if (const auto* http = error.find<HttpError>()) {
    // Only these five statuses mean the receiver refused the delivery; a 500, for example, falls
    // to Other.
    switch (http->status) {
      case 401:
      case 403:
      case 404:
      case 409:
      case 410:
        return DeliveryCheckFailure::Refused;
      default:
        return DeliveryCheckFailure::Other;
    }
  }
  return DeliveryCheckFailure::Other;
}

void run_check_saved_delivery(EnginePtr engine, TransferOptions options,
                              Sender<ControllerEvent> events, fs::path data_dir, Notifier notifier,
                              std::string id, ActivityHandle guard) {
  auto fetched = engine->fetch_delivery_status(options);
  // The failure value only fills the field until one of the two branches below sets the real
  // outcome.
  ControllerEvent::SavedDeliveryChecked checked{std::unexpected(DeliveryCheckFailure::Other)};
  if (fetched) {
    // The last opened session is recorded only when the remote status was actually fetched.
    write_last_session(data_dir, id);
    checked.outcome = std::move(*fetched);
  } else {
    checked.outcome = std::unexpected(classify_delivery_check_failure(fetched.error()));
  }
  // The guard is released before the event is posted, so the worker no longer holds it once the
  // event can be read.
  guard.release();
  post_event(events, notifier, std::move(checked));
}

void open_session_by_id(TransferController& controller, std::string_view id, Grant grant) {
  // Returns silently for a wrong length, while a worker or update check runs, when a session is
  // already open, or for a malformed id; the length test runs before the full id check.
  if (id.size() != 36 || controller.busy() || controller.session || !is_session_id(id)) return;
  fs::path state_path = session_state_path(controller.data_dir, id);
  TransferOptions options = build_transfer_options(controller, state_path, {}, std::string(id));
  options.grant = std::move(grant);
  // With no guard handle the command does nothing and shows no notice.
  auto handle = acquire_activity_guard(controller.activity_guard);
  if (!handle) return;
  auto lock = lock_session(state_path);
  if (!lock) {
    // Only another holder is "held elsewhere"; a lock file that cannot be opened or locked
    // (a removed data folder, too many open files) says what went wrong.
    if (lock_held_elsewhere(lock.error())) {
      set_controller_notice(controller, NoticeTone::Warning,
                            translate_current("list.held_elsewhere"));
    } else {
      set_controller_error(controller, lock_failed_text(lock.error(), state_path));
    }
    return;  // the handle releases the guard
  }
  controller.lock_file.reset();
  controller.lock_file = std::move(*lock);
  // A copy is stored because `options` is moved into the worker's closure below.
  controller.options = options;
  controller.running = true;
  set_controller_notice(controller, NoticeTone::Info, translate_current("list.opening"));
  // The worker gets the handle through a shared pointer and moves it out to release it when the
  // check ends.
  bool started = start_detached(
      "check",
      [engine = controller.engine, options = std::move(options), events = controller.events.sender,
       data_dir = controller.data_dir, notifier = controller.notifier, id = std::string(id),
       guard = std::make_shared<ActivityHandle>(std::move(*handle))]() mutable {
        run_check_saved_delivery(std::move(engine), std::move(options), std::move(events),
                                 std::move(data_dir), std::move(notifier), std::move(id),
                                 std::move(*guard));
      });
  if (!started) {
    // Undo the start: nothing runs, and the session stays closed.
    controller.running = false;
    controller.options.reset();
    controller.lock_file.reset();
    set_controller_error(controller, translate_current("connect.failed"));
  }
}

namespace {

// The engine pins the package folder in its state database when it commits its scan, before
// the receiver has accepted the file list. A session whose file list was refused (too large
// for the delivery, say) would then refuse every other folder for good. While no part is
// recorded nothing of the old folder is worth keeping: the state database goes (never the
// session file, journal or lock), and the next start scans the chosen folder afresh.
void forget_unused_state(const TransferController& controller, const fs::path& state_path) {
  // An error reading the database, or any recorded part, keeps the state as it is.
  auto has_parts = controller.engine->records_parts(state_path);
  if (!has_parts || *has_parts) return;
  // Removes the state database file and its SQLite "-wal" and "-shm" side files; the empty suffix
  // is the database itself.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    // Removal errors are ignored; a file that is already missing is fine.
    fs::remove(fs::path(state_path.native() + suffix), ec);
  }
}

}  // namespace

void select_folder(TransferController& controller, std::optional<fs::path> folder) {
  // A cancelled picker, a session without options, a started upload or a received delivery leaves
  // everything unchanged.
  if (controller.upload_started || controller.received || !controller.options || !folder) return;
  // While a worker runs, the folder cannot change; only a warning is shown.
  if (controller.running) {
    set_controller_notice(controller, NoticeTone::Warning, translate_current("folder.not_kept"));
    return;
  }
  std::string text = folder->native();
  // The folder is stored as text in the session file, so a path that is not valid UTF-8 is
  // refused.
  if (!is_utf8(text)) {
    set_controller_notice(controller, NoticeTone::Error, translate_current("folder.path_unusable"));
    return;
  }
  const fs::path state_path = controller.options->state;
  // The folder is written to the session file first; if that fails, the controller keeps its old
  // folder and figures.
  if (auto written = write_session_folder(state_path, text); !written) {
    set_controller_notice(controller, NoticeTone::Error, translate_current("folder.save_failed"));
    return;
  }
  // The comparison runs before the assignment below; picking the same folder again keeps the state
  // database.
  if (controller.options->folder != fs::path(text)) forget_unused_state(controller, state_path);
  controller.options->folder = fs::path(text);
  // Everything learned from the previous folder is cleared so that the view shows nothing stale
  // for the new one.
  controller.notice.reset();
  controller.ignored.reset();
  controller.in_cloud.reset();
  controller.files.clear();
  controller.refusal_text.reset();
  controller.detail_text.clear();
  controller.facts = DcpFacts{};
  controller.source_check_state = SourceCheckState::NotRun;
  controller.arrival_check_state = ArrivalCheckState::NotRun;
  controller.validation_failed = false;
  controller.refused_in_transfer = false;
  controller.refused_too_large = false;
  controller.phase = TransferPhase::Ready;
  controller.status_line = translate_current("folder.selected");
}

std::optional<SizeLimit> default_size_limit(DcpKind kind, std::optional<std::uint64_t> max_bytes,
                                            bool from_authorization) {
  // A given max_bytes wins over the kind's limit: with max_bytes 500 the limit is 500 whatever the
  // kind. Without max_bytes and with no limit for the kind, there is no limit.
  std::optional<std::uint64_t> bytes = max_bytes ? max_bytes : dcp_kind_limit(kind);
  if (!bytes) return std::nullopt;
  return SizeLimit{*bytes, kind, from_authorization};
}

void run_transfer_job(EnginePtr engine, TransferOptions options, Sender<ControllerEvent> events,
                      PauseFlag pause, Notifier notifier, ActivityHandle guard) {
  // The sink holds references to this function's own events and notifier, so it is valid only
  // while this call runs.
  EventSink sink = [&events, &notifier](TransferEvent event) {
    post_event(events, notifier, ControllerEvent::Upload{std::move(event)});
  };
  auto outcome = engine->run_transfer(options, pause, std::move(sink));
  // This event is posted before TransferEnded, so the cause is already known when the end is
  // handled.
  if (!outcome && http_error_detail(outcome.error()) == "authorization_unavailable") {
    post_event(events, notifier, ControllerEvent::AuthorizationUnavailable{});
  }
  guard.release();
  post_event(events, notifier, ControllerEvent::TransferEnded{outcome.has_value()});
}

void start_transfer(TransferController& controller) {
  // No start while busy, after receipt, after a too-large refusal or a failed arrival check,
  // without options, or before a folder is chosen.
  if (controller.busy() || controller.received || controller.refused_too_large ||
      controller.arrival_check_state == ArrivalCheckState::Failed || !controller.options ||
      controller.options->folder.empty()) {
    return;
  }
  TransferOptions options = *controller.options;
  // The run follows the current source-check setting and the current size limit, not the stored
  // options.
  options.local_validation = controller.source_check;
  options.max_bytes =
      controller.size_limit ? std::optional(controller.size_limit->max_bytes) : std::nullopt;
  auto handle = acquire_activity_guard(controller.activity_guard);
  if (!handle) return;

  // Kept to put the controller back as it was if the thread cannot start.
  const TransferPhase previous_phase = controller.phase;
  const std::string previous_status_line = controller.status_line;

  controller.validation_failed = false;
  controller.refused_in_transfer = false;
  controller.authorization_unavailable = false;
  controller.stop_for_quit = false;
  controller.received = false;
  controller.storage_refusal.reset();
  controller.notice.reset();
  controller.ignored.reset();
  controller.in_cloud.reset();
  controller.cloud_download_path.reset();
  controller.source_check_state = SourceCheckState::NotRun;
  controller.arrival_check_state = ArrivalCheckState::NotRun;
  // The flag is shared with the transfer thread, so it is cleared before that thread can read it.
  controller.pause_flag->store(false);
  controller.running = true;
  controller.stop_requested = false;
  controller.phase = TransferPhase::Checking;
  controller.detail_text.clear();
  controller.status_line = translate_current("progress.scanning");
  // The Checking status is saved before the thread starts; a failed start saves the earlier status
  // back.
  save_status_if_changed(controller);

  bool started = start_detached(
      "transfer",
      [engine = controller.engine, options = std::move(options), events = controller.events.sender,
       pause = controller.pause_flag, notifier = controller.notifier,
       guard = std::make_shared<ActivityHandle>(std::move(*handle))]() mutable {
        run_transfer_job(std::move(engine), std::move(options), std::move(events), std::move(pause),
                         std::move(notifier), std::move(*guard));
      });
  if (!started) {
    // The guard handle went with the failed thread's closure and is released. Nothing runs:
    // show the transfer as interrupted and put its saved status back.
    controller.running = false;
    controller.phase = previous_phase;
    controller.status_line = previous_status_line;
    save_status_if_changed(controller);
    set_controller_error(controller, translate_current("progress.interrupted"));
  }
}

}  // namespace reelhaul
