// `TransferController`: the desktop's handle on one local transfer session. It holds the
// options handed to the upload engine, the lock on the session's files, the progress and
// notices the view shows, its artwork and update state, and the channel (16 places) on which
// its worker threads report. The workspace owns one per listed session plus the front
// controller, which opens a delivery that has no session yet.
//
// Threads: every operation here runs under the Host lock (main or publisher thread). Two
// worker bodies run detached on their own threads: `run_transfer_job` and
// `run_check_saved_delivery`; they own copies of what they need, never touch a controller,
// and only post ControllerEvent values (then notify). The PauseFlag is the one state a
// transfer thread shares with its controller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/clock.h"
#include "lib/pause.h"
#include "lib/transfer_contract.h"
#include "lib/transfer_options.h"
#include "text/dcp_kind_texts.h"
#include "transfer/saved_status.h"
#include "workspace/activity_guard.h"
#include "workspace/channel.h"
#include "workspace/controller_event.h"
#include "workspace/engine.h"
#include "workspace/notice.h"
#include "workspace/notifier.h"
#include "workspace/service_config.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/updater.h"
#include "workspace/upload_progress.h"

namespace reelhaul {

struct ArtworkTicket;

enum class TransferPhase : std::uint8_t {
  Idle = 0,
  Ready = 1,
  Checking = 2,
  Uploading = 3,
  ArrivalCheck = 4,
  Paused = 5,
  Stopped = 6,
  Received = 7,
};

enum class SourceCheckState : std::uint8_t {
  NotRun = 0,
  Running = 1,
  Passed = 2,
  Failed = 3,
  Interrupted = 4,
  Skipped = 5,
};

enum class ArrivalCheckState : std::uint8_t {
  NotRun = 0,
  Running = 1,
  Passed = 2,
  Failed = 3,
  Interrupted = 4,
};

// One file of the inventory and how much of it was sent.
struct FileProgress {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t sent = 0;
  bool touched = false;
  bool operator==(const FileProgress&) const = default;
};

struct ByteProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const ByteProgress&) const = default;
};

struct InCloudFiles {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  bool operator==(const InCloudFiles&) const = default;
};

// The rate sampler's last sample: time since sampling began, and the run's bytes then.
struct RateSample {
  std::chrono::nanoseconds elapsed{0};
  std::uint64_t bytes = 0;
  bool operator==(const RateSample&) const = default;
};

struct TransferController {
  TransferController() = default;
  TransferController(TransferController&&) noexcept = default;
  TransferController& operator=(TransferController&&) noexcept = default;
  TransferController(const TransferController&) = delete;
  TransferController& operator=(const TransferController&) = delete;

  // The state and figures that the list's rows read of every session come first, together
  // with the records they read next, so that a long list reads few cache lines of each
  // controller.
  std::uint64_t total_bytes = 0;
  std::uint64_t sent_bytes = 0;
  std::uint64_t file_count = 0;
  std::uint64_t files_done = 0;
  std::uint64_t image_epoch = 0;
  std::uint64_t image_revision = 0;
  bool source_check = true;
  bool running = false;
  bool stop_requested = false;
  bool update_checking = false;
  bool received = false;
  bool upload_started = false;
  bool validation_failed = false;
  bool refused_in_transfer = false;
  bool refused_too_large = false;
  bool stop_for_quit = false;
  bool authorization_unavailable = false;
  std::optional<NetworkIssue> network_issue;
  UpdateState update_state = UpdateState::NotConfigured;
  SourceCheckState source_check_state = SourceCheckState::NotRun;
  ArrivalCheckState arrival_check_state = ArrivalCheckState::NotRun;
  TransferPhase phase = TransferPhase::Idle;
  std::optional<SessionSummary> session;
  DcpFacts facts;
  // The fetched poster and its list thumbnail as data URLs (more artwork below).
  std::optional<std::string> poster_image;
  std::optional<std::string> poster_thumbnail;
  std::optional<SavedStatus> last_saved_status;
  // Transfer rate (bytes per second of this run), its last sample and the sampling start.
  std::optional<double> rate;
  std::optional<RateSample> rate_sample;
  std::optional<std::chrono::steady_clock::time_point> rate_clock;
  std::optional<ByteProgress> hash_progress;
  std::optional<InCloudFiles> in_cloud;
  // What the engine is given; its folder is the source folder.
  std::optional<TransferOptions> options;
  Channel<ControllerEvent> events;
  ServiceConfig config;
  std::vector<FileProgress> files;
  // What the engine said of the run under way, and the figures kept from before it while a
  // rerun walks again over what the receiver holds (upload_progress.h).
  UploadRun upload_run;
  std::filesystem::path data_dir;
  std::string status_line;
  std::string detail_text;
  std::optional<Notice> notice;
  std::optional<IgnoredFiles> ignored;
  // Fetched artwork as data URLs, and the recipient logo address last fetched.
  std::optional<std::string> logo_image;
  std::optional<std::string> distributor_logo_image;
  std::optional<std::string> logo_url;
  std::optional<UpdateOffer> update_offer;
  std::optional<std::string> cloud_download_path;
  std::optional<std::chrono::steady_clock::time_point> last_saved_at;
  std::optional<std::string> refusal_text;
  std::optional<SizeLimit> size_limit;
  PauseFlag pause_flag;
  std::shared_ptr<ActivityGuard> activity_guard;
  Notifier notifier;
  // The image set's epoch as the artwork fetch queue sees it (workspace/artwork_fetch.h).
  std::shared_ptr<ArtworkTicket> artwork_ticket;
  std::shared_ptr<Updater> updater;
  std::optional<std::uint16_t> storage_refusal;
  std::optional<SessionLock> lock_file;
  // The workspace's sign-in generation when a grant opened a delivery in this controller
  // (front controller only): the poll files the opened session only under that generation.
  std::optional<std::uint64_t> sign_in_generation;
  // The upload engine and the monotonic clock of the rate sampler and status writes.
  EnginePtr engine;
  std::shared_ptr<Clock> clock;

  // The busy tests every command makes: a worker runs, or the update check does.
  bool busy() const { return running || update_checking; }
};

// A controller with its initial values and a new channel of 16 places. A null engine or
// clock means the real one.
TransferController new_transfer_controller(std::filesystem::path data_dir, ServiceConfig config,
                                           Notifier notifier, std::shared_ptr<ActivityGuard> guard,
                                           std::shared_ptr<Updater> updater,
                                           EnginePtr engine = nullptr,
                                           std::shared_ptr<Clock> clock = nullptr);

enum class RestoreOutcome : std::uint8_t {
  Restored = 0,
  HeldElsewhere = 1,
  SessionUnreadable = 2,
  // The lock file could not be opened or locked for another reason than a holder.
  LockFailed = 3,
};

// Loads the saved session, locks it and shows its saved status. On LockFailed,
// `lock_failure` (when given) receives the translated notice text that says what failed.
RestoreOutcome restore_session(TransferController& controller,
                               const std::filesystem::path& state_path,
                               std::string* lock_failure = nullptr);

// The same for a session whose files the caller has just read, so that none is read twice:
// `summary` from its session file, `saved` from its status file (none when the file is
// missing or unreadable: the controller then shows no saved status).
RestoreOutcome restore_read_session(TransferController& controller,
                                    const std::filesystem::path& state_path, SessionSummary summary,
                                    std::optional<SavedStatus> saved,
                                    std::string* lock_failure = nullptr);

// The translated notice of a lock_session failure that is not a holder elsewhere.
std::string lock_failed_text(const Error& error, const std::filesystem::path& state_path);

// The options of the table: no new-parts limit, the session's state path, the client text,
// the central URL, the invitation, allow_http; grant none.
TransferOptions build_transfer_options(const TransferController& controller,
                                       const std::filesystem::path& state_path, std::string folder,
                                       std::optional<std::string> invitation);

// Sets `status_line` and `notice` to the text, with that tone.
void set_controller_notice(TransferController& controller, NoticeTone tone, std::string text);
void set_controller_error(TransferController& controller, std::string text);

// Opens the session of a delivery whose grant arrived: locks it and checks its remote state
// on a worker thread.
void open_session_by_id(TransferController& controller, std::string_view id, Grant grant);

// Applies the folder picker's answer (none when cancelled).
void select_folder(TransferController& controller, std::optional<std::filesystem::path> folder);

// Starts the upload engine on a worker thread when the controller can start.
void start_transfer(TransferController& controller);

// The default size limit of a delivery: its max_bytes, else the kind's fixed limit; none
// for the kind Any without max_bytes.
std::optional<SizeLimit> default_size_limit(DcpKind kind, std::optional<std::uint64_t> max_bytes,
                                            bool from_authorization);

// Worker bodies (each owns what it is given).
void run_transfer_job(EnginePtr engine, TransferOptions options, Sender<ControllerEvent> events,
                      PauseFlag pause, Notifier notifier, ActivityHandle guard);
void run_check_saved_delivery(EnginePtr engine, TransferOptions options,
                              Sender<ControllerEvent> events, std::filesystem::path data_dir,
                              Notifier notifier, std::string id, ActivityHandle guard);

// The failure class of an engine error of the saved-delivery check.
DeliveryCheckFailure classify_delivery_check_failure(const Error& error);

}  // namespace reelhaul
