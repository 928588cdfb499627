/*
 * Turns a TransferController's state into the delivery screen's view: the five-step tracker, one
 * card, the footer, the window title and the artwork. build_session_view calls build_steps,
 * build_session_card and build_footer in turn, and all of them read only the controller.
 * current_step_index and build_session_card decide from the same flags (received, the arrival and
 * source check states, refused_in_transfer, running, upload_started, phase), each in its own fixed
 * order, so a change to one ordering usually needs a matching change to the other. Labels are
 * translated with translate_current at build time, so the view follows the current language, while
 * status_line and notice texts are passed through as the controller holds them.
 */
#include "view/session_view.h"

#include <algorithm>
#include <cmath>

#include "i18n/translate.h"
#include "text/format.h"
#include "text/refusal_texts.h"
#include "text/shown_text.h"
#include "view/view_texts.h"

namespace reelhaul {

namespace {

// Translation keys of the five tracker steps, in order: build_steps labels step i+1 with entry i,
// and current_step_index returns an index into this array, or 5 when every step is done.
constexpr const char* kStepKeys[5] = {"step.invitation", "step.dcp", "step.source_check",
                                      "step.transfer", "step.arrival_check"};

// Ten years of 365 days: the longest estimate shown.
constexpr double kLongestEstimateSeconds = 3.1536e8;

// Pads to at least two digits, for example 7 becomes "07" and 42 stays "42"; it formats the
// minutes of an hours-and-minutes duration.
std::string two_digits(std::uint64_t n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

std::string size_pair(std::uint64_t done, std::uint64_t total) {
  return format_size(done) + " / " + format_size(total);
}

// The label reads "resume" only in Ready after an upload has begun; otherwise it tells whether the
// source check will run before sending.
std::string start_label(const TransferController& c) {
  if (c.phase == TransferPhase::Ready && c.upload_started)
    return translate_current("folder.resume");
  return translate_current(c.source_check ? "folder.check_and_send" : "folder.send");
}

FolderCard build_folder_card(const TransferController& c,
                             const std::optional<std::string>& folder) {
  // In Ready, a running controller or an update check makes the card busy; in any other phase only
  // the update check does. A resume skips the source warning because the upload has already
  // started.
  const bool ready = c.phase == TransferPhase::Ready;
  const bool busy = ready ? (c.update_checking || c.running) : c.update_checking;
  const bool resume = ready && c.upload_started;
  FolderCard card;
  card.folder = folder;
  card.source_check = c.source_check;
  card.can_choose = ready ? (!c.running && !c.upload_started) : true;
  card.can_toggle =
      ready ? (!c.upload_started && !c.update_checking && !c.running) : !c.update_checking;
  card.start_label = start_label(c);
  card.can_start = folder.has_value() && !busy;
  if (!c.source_check && !resume) card.warning = translate_current("folder.source_warning");
  card.status = c.notice;
  card.cloud = cloud_notice(c);
  return card;
}

// A received transfer takes the finished heading whatever its phase; phases without a heading of
// their own fall through to the interrupted one.
std::string transfer_title(const TransferController& c) {
  if (c.received) return translate_current("transfer.finished");
  switch (c.phase) {
    case TransferPhase::Checking:
      // A check that has passed keeps its heading until the upload begins: the engine still
      // prepares the upload then, and a heading going back to the folder's reading would
      // announce a stage that is over.
      return translate_current(c.source_check_state == SourceCheckState::Running ||
                                       c.source_check_state == SourceCheckState::Passed
                                   ? "transfer.source_check"
                                   : "transfer.scanning");
    case TransferPhase::Uploading:
      return translate_current("transfer.uploading");
    case TransferPhase::ArrivalCheck:
      return translate_current("transfer.arrival_interrupted");
    case TransferPhase::Paused:
      return translate_current("transfer.paused");
    case TransferPhase::Idle:
    case TransferPhase::Ready:
    case TransferPhase::Stopped:
    case TransferPhase::Received:
      break;
  }
  return translate_current("transfer.interrupted");
}

// The first match is the only notice shown, so the order matters: a pause request, then a network
// issue, then a storage refusal while running, then the cloud download during an upload, and the
// controller's own notice only when it is idle and nothing was received.
std::optional<Notice> transfer_notice(const TransferController& c) {
  if (c.stop_requested) return Notice{NoticeTone::Info, translate_current("transfer.pausing")};
  if (c.network_issue) return Notice{NoticeTone::Warning, c.status_line};
  if (c.running && c.storage_refusal) return Notice{NoticeTone::Warning, c.status_line};
  if (c.phase == TransferPhase::Uploading && c.running && c.cloud_download_path) {
    return Notice{NoticeTone::Info,
                  translate_current("progress.cloud_download", {{"path", *c.cloud_download_path}})};
  }
  if (!c.received && !c.running && c.notice) return c.notice;
  return std::nullopt;
}

}  // namespace

// Returns nothing both without options and with an empty folder path, so callers handle "no
// folder" one way.
std::optional<std::string> folder_text(const TransferController& controller) {
  if (!controller.options) return std::nullopt;
  std::string text = controller.options->folder.string();
  if (text.empty()) return std::nullopt;
  return text;
}

// Tests run in priority order: received gives 5; a failed arrival check or an arrival or received
// phase gives 4; a running or failed source check gives 2; a refusal in transfer gives 3; Ready,
// or a controller neither running nor started, gives 1. After that, any phase but Checking, or a
// started upload, gives 3. For example, Checking while running, with the source check on, in state
// NotRun and no upload started, gives 2.
std::size_t current_step_index(const TransferController& c) {
  if (!c.session) return 0;
  if (c.received) return 5;
  if (c.arrival_check_state == ArrivalCheckState::Failed) return 4;
  if (c.phase == TransferPhase::ArrivalCheck || c.phase == TransferPhase::Received) return 4;
  if (c.source_check_state == SourceCheckState::Running ||
      c.source_check_state == SourceCheckState::Failed) {
    return 2;
  }
  if (c.refused_in_transfer) return 3;
  if (c.phase == TransferPhase::Ready) return 1;
  if (!c.running && !c.upload_started) return 1;
  if (c.phase != TransferPhase::Checking || c.upload_started) return 3;
  if (c.source_check && c.source_check_state == SourceCheckState::NotRun) return 2;
  return 3;
}

std::vector<Step> build_steps(const TransferController& c) {
  const std::size_t current = current_step_index(c);
  std::vector<Step> steps;
  steps.reserve(5);
  // Each step starts from its position against the current index (Done, Current or Upcoming);
  // failures of the arrival check and refusals in transfer then override steps 5 and 4.
  for (std::size_t i = 0; i < 5; ++i) {
    StepStatus status = i < current    ? StepStatus::Done
                        : i == current ? StepStatus::Current
                                       : StepStatus::Upcoming;
    if (i == 4 && c.arrival_check_state == ArrivalCheckState::Failed) status = StepStatus::Failed;
    if (i == 3 && c.refused_in_transfer) status = StepStatus::Failed;
    // The source-check step follows the check's own state rather than its position. Failed and
    // Skipped win. With the check on or an upload started, only Passed turns it Done, otherwise it
    // keeps its positional status. With the check off and nothing started, it shows skipped, and
    // with a warning while not running.
    if (i == 2) {
      if (c.source_check_state == SourceCheckState::Failed) {
        status = StepStatus::Failed;
      } else if (c.source_check_state == SourceCheckState::Skipped) {
        status = StepStatus::Skipped;
      } else if (c.source_check || c.upload_started) {
        if (c.source_check_state == SourceCheckState::Passed) status = StepStatus::Done;
      } else {
        status = c.running ? StepStatus::Skipped : StepStatus::SkippedWarning;
      }
    }
    steps.push_back(
        Step{static_cast<std::uint8_t>(i + 1), translate_current(kStepKeys[i]), status});
  }
  return steps;
}

Card build_session_card(const TransferController& c) {
  // The card is chosen by the first matching case: no session, received, failed arrival check (no
  // retry), failed source check or refusal in transfer, Ready, an arrival check that is not
  // interrupted, running or started, and otherwise the folder card.
  if (!c.session) return EmptyCard{};
  const std::optional<std::string> folder = folder_text(c);
  if (c.received) return build_transfer_card(c, folder);
  if (c.arrival_check_state == ArrivalCheckState::Failed) {
    return RefusedCard{.title = translate_current("refused.at_arrival"),
                       .message = c.status_line,
                       .folder = folder,
                       .can_retry = false,
                       .can_choose = false};
  }
  if (c.source_check_state == SourceCheckState::Failed || c.refused_in_transfer) {
    return RefusedCard{
        .title = translate_current("refused.before_upload"),
        .message = c.status_line,
        .folder = folder,
        .can_retry = folder.has_value() && !c.running && !c.update_checking && !c.refused_too_large,
        .can_choose = !c.running && !c.upload_started};
  }
  if (c.phase == TransferPhase::Ready) return build_folder_card(c, folder);
  if (c.phase == TransferPhase::ArrivalCheck &&
      c.arrival_check_state != ArrivalCheckState::Interrupted) {
    return ArrivalCard{.folder = folder.value_or(std::string()),
                       .message = translate_current("arrival.message")};
  }
  if (c.running || c.upload_started) return build_transfer_card(c, folder);
  return build_folder_card(c, folder);
}

TransferCard build_transfer_card(const TransferController& c,
                                 const std::optional<std::string>& folder) {
  TransferCard card;
  card.title = transfer_title(c);
  card.folder = folder.value_or(std::string());
  // Once received, done counts the total, so the bar reads full whatever sent_bytes holds.
  const std::uint64_t done = c.received ? c.total_bytes : c.sent_bytes;
  card.moving = c.running && !c.stop_requested && !c.network_issue &&
                (c.phase == TransferPhase::Checking || c.phase == TransferPhase::Uploading);
  card.notice = transfer_notice(c);

  if (c.phase == TransferPhase::Checking) {
    if (!c.detail_text.empty()) card.detail_label = c.detail_text;
  } else if (c.phase == TransferPhase::Uploading) {
    card.detail_label =
        format_sending_progress(c.files_done, c.file_count, c.sent_bytes, c.total_bytes);
  } else if (!c.running && !c.received && c.upload_started) {
    card.detail_label = translate_current("transfer.keep_folder");
  }

  // During a running source check the bar shows hashing progress. The divisor is at least 1, so t
  // = 0 causes no division by zero, and the percent uses d clamped to t: with d = 5 and t = 0, the
  // percent is taken of 0 over 1.
  if (c.hash_progress && c.phase == TransferPhase::Checking &&
      c.source_check_state == SourceCheckState::Running) {
    const std::uint64_t d = c.hash_progress->done;
    const std::uint64_t t = c.hash_progress->total;
    const std::uint64_t divisor = std::max<std::uint64_t>(t, 1);
    card.percent = whole_percent(std::min(d, t), divisor);
    card.fraction = progress_fraction(d, divisor);
    card.size_label = size_pair(d, t);
  } else if (c.phase != TransferPhase::Checking && c.total_bytes != 0) {
    card.percent = whole_percent(done, c.total_bytes);
    card.fraction = progress_fraction(done, c.total_bytes);
    card.size_label = size_pair(done, c.total_bytes);
  } else if (c.total_bytes != 0) {
    card.size_label = size_pair(done, c.total_bytes);
  }

  if (c.phase == TransferPhase::Uploading) {
    if (!c.network_issue && c.rate) card.rate = format_rate(*c.rate);
    // Saturates at zero when sent exceeds total; zero remaining bytes gives a zero estimate, which
    // reads as under a minute.
    const std::uint64_t remaining = c.total_bytes > c.sent_bytes ? c.total_bytes - c.sent_bytes : 0;
    card.remaining =
        translate_current("transfer.remaining",
                          {{"time", remaining_time_text(estimate_remaining_time(c, remaining))}});
  }
  if (c.phase == TransferPhase::Checking) card.status = c.status_line;

  card.files.reserve(c.files.size());
  // Every row gets card.moving, so only the file being sent animates, and only while the card
  // does.
  for (const FileProgress& file : c.files)
    card.files.push_back(build_file_row(c, file, card.moving));
  if (c.ignored) {
    card.ignored = Notice{NoticeTone::Info, ignored_files_text(c.ignored->paths, c.ignored->count)};
  }
  if (!c.received) card.cloud = cloud_notice(c);
  card.can_pause = c.running && !c.stop_requested;
  card.can_resume = folder.has_value() && c.arrival_check_state != ArrivalCheckState::Failed &&
                    !c.update_checking && !c.running && !c.received;
  card.pausing = c.stop_requested;
  card.files_folded = c.received;
  return card;
}

// A received transfer, or an empty file already touched, is full. Otherwise the fraction is sent
// over size, with a divisor of at least 1, so an untouched empty file reads 0. The state is Sent
// when full; Sending for the current file while uploading; Paused outside Uploading for a partly
// sent or current file; and Waiting otherwise.
FileRow build_file_row(const TransferController& c, const FileProgress& file, bool moving) {
  FileRow row;
  if (c.received || (file.size == 0 && file.touched)) {
    row.fraction = 1.0F;
  } else {
    row.fraction = progress_fraction(file.sent, std::max<std::uint64_t>(file.size, 1));
  }
  // The emptiness test keeps an empty detail text from matching a file whose path is empty.
  const bool current = !c.detail_text.empty() && file.path == c.detail_text;
  const bool uploading = c.phase == TransferPhase::Uploading;
  if (row.fraction >= 1.0F) {
    row.state = FileState::Sent;
  } else if (current && uploading) {
    row.state = FileState::Sending;
  } else if (!uploading && (row.fraction > 0.0F || current)) {
    row.state = FileState::Paused;
  } else {
    row.state = FileState::Waiting;
  }
  row.moving = row.state == FileState::Sending && moving;
  row.name = file.path;
  row.size_label = format_size(file.size);
  return row;
}

std::optional<Notice> cloud_notice(const TransferController& c) {
  if (!c.in_cloud) return std::nullopt;
  return Notice{NoticeTone::Warning,
                translate_plural("cloud.files", c.in_cloud->count,
                                 {{"size", format_size_short(c.in_cloud->bytes)}})};
}

std::string update_status_text(UpdateState state) {
  switch (state) {
    case UpdateState::NotConfigured:
      break;
    case UpdateState::Checking:
      return translate_current("update.checking");
    case UpdateState::Available:
      return translate_current("update.available");
    case UpdateState::Latest:
      return translate_current("update.latest");
    case UpdateState::Unavailable:
      return translate_current("update.unavailable");
  }
  // Reached for NotConfigured, and for any value that no case returns.
  return translate_current("update.not_configured");
}

// The offer joins the version line, the notes when they are not blank, and the portable-update
// text, with blank lines between them. Checking for updates needs an updater and no check already
// running.
Footer build_footer(const TransferController& c) {
  Footer footer;
  footer.version = translate_current("footer.version", {{"version", c.config.version}});
  if (c.config.build)
    footer.build = translate_current("footer.build", {{"build", *c.config.build}});
  footer.update_status = update_status_text(c.update_state);
  footer.can_check_updates = c.updater != nullptr && !c.update_checking;
  if (c.update_offer) {
    std::string offer = translate_current("footer.offer", {{"version", c.update_offer->version}});
    if (auto notes = shown_non_blank(c.update_offer->notes, ShownKind::Paragraph)) {
      offer += "\n\n";
      offer += *notes;
    }
    offer += "\n\n";
    offer += translate_current("footer.portable_update");
    footer.offer = std::move(offer);
  }
  return footer;
}

std::optional<std::chrono::nanoseconds> estimate_remaining_time(const TransferController& c,
                                                                std::uint64_t remaining_bytes) {
  // Zero bytes give zero time even without a rate. A missing rate, or one that is not greater than
  // zero (NaN included, since the test is negated), gives no estimate. Otherwise the estimate is
  // bytes over rate, for example 1e9 bytes at 1e6 per second gives 1000 s. The cap keeps seconds
  // times 1e9 (at most 3.1536e17) within int64.
  if (remaining_bytes == 0) return std::chrono::nanoseconds(0);
  if (!c.rate || !(*c.rate > 0.0)) return std::nullopt;
  double seconds = static_cast<double>(remaining_bytes) / *c.rate;
  seconds = std::min(seconds, kLongestEstimateSeconds);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

std::string remaining_time_text(std::optional<std::chrono::nanoseconds> remaining) {
  if (!remaining) return translate_current("duration.computing");
  // Negative durations clamp to 0. Below 60 s the text reads under a minute. Below an hour,
  // minutes round up, so 61 s gives 2. Beyond that it shows hours with two-digit minutes,
  // truncated, so 3725 s gives 1 and "02".
  const auto whole = static_cast<std::uint64_t>(std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(*remaining).count(), 0));
  if (whole < 60) return translate_current("duration.under_minute");
  if (whole < 3600) return translate_current("duration.minutes", {{"minutes", (whole + 59) / 60}});
  return translate_current("duration.hours", {{"hours", format_count(whole / 3600)},
                                              {"minutes", two_digits(whole % 3600 / 60)}});
}

Artwork controller_artwork(const TransferController& c) {
  Artwork artwork;
  // The epoch is copied with or without a session, but the images only with one.
  artwork.generation = c.image_epoch;
  if (c.session) {
    artwork.logo = c.logo_image;
    artwork.poster = c.poster_image;
    artwork.distributor_logo = c.distributor_logo_image;
  }
  return artwork;
}

View build_session_view(const TransferController& c) {
  View view;
  view.locale = current_language();
  view.screen = ViewScreen::Delivery;
  if (c.session) {
    // The name goes to the window's title too, and from there to the desktop and its
    // assistive technology: cut and cleaned like every name the page shows.
    const BusinessContext& context = c.session->context;
    std::optional<std::string> recipient = shown_non_blank(context.recipient_name, ShownKind::Name);
    // The recipient name is used when it is not blank, and the company's name otherwise.
    std::string name = recipient ? std::move(*recipient)
                                 : shown_text(c.session->company.name, ShownKind::Name);
    view.window_title = translate_current("window.powered_by", {{"name", name}});
    view.identity.name = std::move(name);
    FilmView film;
    film.title = shown_non_blank(context.film, ShownKind::Title);
    // The distributor's name is shown only when no distributor logo image is loaded.
    if (!c.distributor_logo_image) {
      film.distributor_name = shown_non_blank(context.distributor, ShownKind::Name);
    }
    film.instructions = shown_non_blank(context.instructions, ShownKind::Paragraph);
    film.tags = dcp_facts_tags(c.facts, c.total_bytes);
    view.film = std::move(film);
  } else {
    view.window_title = kProductName;
    view.identity.name = kProductName;
  }
  // Only the exact environment "preprod" adds the preproduction label.
  if (c.config.environment && *c.config.environment == "preprod") {
    view.identity.environment = translate_current("identity.preproduction");
  }
  view.steps = build_steps(c);
  view.card = build_session_card(c);
  view.footer = build_footer(c);
  view.artwork_generation = c.image_epoch;
  view.texts = build_list_texts();
  return view;
}

}  // namespace reelhaul
