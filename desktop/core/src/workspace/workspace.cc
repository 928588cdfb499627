/*
 * Builds and drives the Workspace. restore_workspace moves the update settings into an Updater,
 * wires the engine, clock, account and job channel, picks the language and first screen, then
 * reads each session file of the data folder once and builds one SessionEntry per session, newest
 * first. The remaining functions find sessions and the controller the screen selects, move between
 * the list and transfer screens, reopen a session's lock on demand, and start a transfer or a
 * grant check. They also remove a session together with its files, and ask running controllers to
 * stop before the program closes.
 */
#include "workspace/workspace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <system_error>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "workspace/artwork_fetch.h"
#include "workspace/session_files.h"

namespace reelhaul {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSessionSuffix = ".session.json";
// 36 characters of uuid plus the 13 of ".session.json".
constexpr std::size_t kSessionFileNameSize = 49;

// The id of a session file name ("<lowercase uuid>.session.json"), or none.
std::optional<std::string> session_file_id(std::string_view name) {
  if (name.size() != kSessionFileNameSize || !name.ends_with(kSessionSuffix)) return std::nullopt;
  // The id is the first 36 characters; is_session_id decides whether they form a valid id.
  std::string_view id = name.substr(0, 36);
  if (!is_session_id(id)) return std::nullopt;
  return std::string(id);
}

// Modification time of the entry itself (links not followed), whole seconds; 0 when
// unavailable or before 1970.
std::uint64_t entry_time(const fs::path& path) {
  struct stat st {};
  // lstat reads the entry itself; any failure yields 0, and a negative time is clamped to 0.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

// A listed session as read from its files at start.
struct FoundSession {
  std::string id;
  fs::path state_path;
  SessionSummary summary;
  SavedStatus snapshot;              // what the list shows
  std::optional<SavedStatus> saved;  // the status file's content, when readable
};

// Reads a session's session file and status file; none when the session file cannot be read.
std::optional<FoundSession> read_found_session(Engine& engine, const fs::path& data_dir,
                                               std::string id) {
  fs::path state_path = session_state_path(data_dir, id);
  auto summary = engine.load_saved_session(state_path);
  if (!summary) return std::nullopt;
  FoundSession found{std::move(id), std::move(state_path), std::move(*summary), {}, {}};
  auto loaded = load_saved_status(found.state_path);
  // `loaded` fails when the status file cannot be read, and holds none when there is no status
  // file; only a present, readable status is taken as saved.
  if (loaded && *loaded) {
    found.snapshot = restored_status(std::move(**loaded));
    found.saved = found.snapshot;
    return found;
  }
  // Without a readable status, the session file's time stands for the last change.
  const std::uint64_t time = entry_time(session_file(found.state_path, "session.json"));
  // An unreadable status reads as paused; a missing one by the started marker.
  SavedTransferStatus status = SavedTransferStatus::Paused;
  // Only a status file that is missing (not unreadable) can read as NotStarted, and only without
  // the started marker; `saved` stays empty in both cases.
  if (loaded && !session_started(found.state_path)) status = SavedTransferStatus::NotStarted;
  found.snapshot = new_saved_status(found.summary, status, time);
  return found;
}

// Idle means nothing runs and the controller has not reached an end that stops further starts.
bool controller_idle(const TransferController& c) {
  return !c.running && !c.update_checking && !c.received && !c.refused_too_large &&
         c.arrival_check_state != ArrivalCheckState::Failed;
}

}  // namespace

bool signed_in(const Workspace& workspace) {
  // A missing account or any step other than SignedIn counts as signed out.
  return workspace.account &&
         workspace.account->current_sign_in_step().get<SignInStep::SignedIn>() != nullptr;
}

std::string account_email(const Workspace& workspace) {
  if (!workspace.account) return {};
  return workspace.account->displayed_email().value_or(std::string());
}

TransferController new_front_controller(const Workspace& workspace) {
  return new_transfer_controller(workspace.data_dir, workspace.config, workspace.notifier,
                                 workspace.activity_guard, workspace.updater, workspace.engine,
                                 workspace.clock);
}

Workspace restore_workspace(fs::path data_dir, ServiceConfig config, Notifier notifier,
                            std::shared_ptr<CredentialStore> credentials,
                            WorkspaceServices services) {
  Workspace ws;
  ws.activity_guard = std::make_shared<ActivityGuard>();
  // The update settings are taken out and reset, so `ws.config` carries none; the Updater shares
  // the workspace's activity guard.
  std::optional<UpdateConfig> update = std::move(config.update);
  config.update.reset();
  if (update) ws.updater = std::make_shared<Updater>(std::move(*update), ws.activity_guard);
  ws.data_dir = std::move(data_dir);
  ws.config = std::move(config);
  ws.notifier = std::move(notifier);
  ws.engine = services.engine ? std::move(services.engine) : real_engine();
  ws.clock = services.clock ? std::move(services.clock) : real_clock();
  // Built only after the data folder, config, notifier, guard, updater, engine and clock are set,
  // since the controller takes all of them.
  ws.front = new_front_controller(ws);

  ws.account = load_account(ws.config.central_url, ws.config.allow_http, device_label(ws.config),
                            std::move(credentials), ws.data_dir, std::move(services.account));
  // The token is stored after the sign-in has been applied: a failure to store it wakes a poll,
  // which shows it.
  ws.account->on_vault_failure([notifier = ws.notifier] { notifier(); });
  const bool is_signed_in = signed_in(ws);
  ws.screen = is_signed_in ? WorkspaceScreen::list() : WorkspaceScreen::sign_in();
  ws.jobs = make_channel<JobResult>(kJobChannelCapacity);
  ws.facts_retry_delays = {std::chrono::seconds(5), std::chrono::seconds(30),
                           std::chrono::seconds(120)};

  std::optional<Language> saved = ws.account->saved_language();
  // A saved language applies only when signed in; otherwise the system's language is used.
  Language language = (saved && is_signed_in) ? *saved : system_language();
  ws.language = language;
  set_current_language(language);

  // Every restored session keeps its lock file open.
  (void)raise_open_file_limit();

  // Every session file of the data folder, in listing order: its session and status read
  // once, for both the list's snapshot and the controller.
  std::vector<FoundSession> found;
  // When the folder cannot be opened, no session is listed; names that are not UTF-8 are skipped.
  if (DIR* dir = ::opendir(ws.data_dir.c_str())) {
    std::vector<std::string> ids;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (!is_utf8(name)) continue;
      if (auto id = session_file_id(name)) ids.push_back(std::move(*id));
    }
    ::closedir(dir);
    found.reserve(ids.size());
    for (auto& id : ids) {
      // A session whose session file cannot be read is left out of the list.
      if (auto session = read_found_session(*ws.engine, ws.data_dir, std::move(id))) {
        found.push_back(std::move(*session));
      }
    }
  }
  // Sorted before any controller exists, then each entry is built in its place: an entry
  // holds a whole controller, too large to move about in a sort.
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Newest first, ties by id ascending. Example: times 20, 30, 30 with ids c, b, a give a (30), b
  // (30), c (20).
  std::stable_sort(order.begin(), order.end(), [&found](std::size_t a, std::size_t b) {
    const FoundSession& x = found[a];
    const FoundSession& y = found[b];
    if (x.snapshot.updated_at != y.snapshot.updated_at) {
      return x.snapshot.updated_at > y.snapshot.updated_at;
    }
    return x.id < y.id;
  });
  ws.sessions.reserve(found.size());
  for (std::size_t i : order) {
    FoundSession& session = found[i];
    // The reserve above keeps emplace_back from reallocating, so `entry` stays valid while the
    // session is restored into it.
    SessionEntry& entry = ws.sessions.emplace_back(new_front_controller(ws), std::move(session.id),
                                                   std::move(session.snapshot), std::nullopt);
    // A session held by another process, or whose lock cannot be taken, is still listed,
    // with a controller that holds no session.
    (void)restore_read_session(entry.controller, session.state_path, std::move(session.summary),
                               std::move(session.saved));
  }
  // Starts the list jobs when signed in.
  ws.refresh();
  return ws;
}

SessionEntry* find_session(Workspace& workspace, std::string_view id) {
  for (auto& entry : workspace.sessions) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

const SessionEntry* find_session(const Workspace& workspace, std::string_view id) {
  for (const auto& entry : workspace.sessions) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

SessionEntry* current_transfer(Workspace& workspace) {
  // Outside the transfer screen there is no current transfer, even when the screen's id names a
  // session.
  if (!workspace.screen.is(ScreenKind::Transfer)) return nullptr;
  return find_session(workspace, workspace.screen.id);
}

TransferController& selected_controller(Workspace& workspace) {
  if (SessionEntry* entry = current_transfer(workspace)) return entry->controller;
  return workspace.front;
}

const TransferController& selected_controller(const Workspace& workspace) {
  if (workspace.screen.is(ScreenKind::Transfer)) {
    if (const SessionEntry* entry = find_session(workspace, workspace.screen.id)) {
      return entry->controller;
    }
  }
  return workspace.front;
}

void Workspace::refresh() {
  if (!signed_in(*this)) return;
  // A list that failed to load is on its way again: the list screen says so until it comes.
  if (!deliveries_loaded) deliveries_failure.reset();
  if (!authorizations_loaded) authorizations_failure.reset();
  start_refresh_jobs(*this);
  for (const auto& id : facts_retry) facts_sent.erase(id);
  facts_retry.clear();
}

void Workspace::back_to_list() {
  list_notice.reset();
  remove_confirmation.reset();
  if (!signed_in(*this)) return;
  screen = WorkspaceScreen::list();
  refresh();
}

void Workspace::open_transfer(std::string_view id) {
  list_notice.reset();
  remove_confirmation.reset();
  // The screen changes only for a known delivery whose session is held or could be reopened;
  // otherwise the list stays, possibly with a notice.
  if (is_known_delivery(*this, id) && reopen_session(id)) {
    screen = WorkspaceScreen::transfer(std::string(id));
    show_artwork_first(*this);
  }
}

bool Workspace::reopen_session(std::string_view id) {
  SessionEntry* entry = find_session(*this, id);
  if (entry == nullptr) return false;
  TransferController& controller = entry->controller;
  // A controller that already holds its session needs nothing; a busy one is not restored over.
  if (controller.session) return true;
  if (controller.busy()) return false;
  std::string lock_failure;
  switch (restore_session(controller, session_state_path(data_dir, id), &lock_failure)) {
    case RestoreOutcome::Restored:
      return true;
    case RestoreOutcome::HeldElsewhere:
      list_notice = Notice{NoticeTone::Warning, translate_current("list.held_elsewhere")};
      return false;
    case RestoreOutcome::LockFailed:
      list_notice = Notice{NoticeTone::Error, std::move(lock_failure)};
      return false;
    case RestoreOutcome::SessionUnreadable:
      return false;
  }
  return false;
}

bool is_known_delivery(const Workspace& workspace, std::string_view id) {
  if (!signed_in(workspace)) return false;
  for (const auto& delivery : workspace.deliveries) {
    if (delivery.id == id) return true;
  }
  if (workspace.created_deliveries.contains(std::string(id))) return true;
  // An unknown id counts as known while the list is still loading, unless this is a fresh sign-in.
  if (workspace.deliveries_loaded) return false;
  return !workspace.fresh_sign_in;
}

bool matches_filter(const Workspace& workspace, const Authorization& authorization) {
  return !workspace.organization_filter ||
         authorization.organization.id == *workspace.organization_filter;
}

void cancel_pending_quit(Workspace& workspace) {
  workspace.quit_pending = false;
  for (auto& entry : workspace.sessions) entry.controller.stop_for_quit = false;
  workspace.front.stop_for_quit = false;
}

void Workspace::start() {
  if (!screen.is(ScreenKind::Transfer)) return;
  const std::string id = screen.id;
  const Delivery* delivery = nullptr;
  for (const auto& d : deliveries) {
    if (d.id == id) {
      delivery = &d;
      break;
    }
  }
  SessionEntry* entry = find_session(*this, id);
  // A listed delivery sets the controller's size limit from its kind, maximum and whether it has
  // an authorization.
  if (delivery != nullptr) {
    if (entry != nullptr) {
      entry->controller.size_limit = default_size_limit(delivery->dcp_kind, delivery->max_bytes,
                                                        delivery->authorization_id.has_value());
    }
    if (delivery->authorization_id) {
      // One grant check runs at a time, and only for an idle controller with a chosen folder;
      // deliveries with an authorization never start here directly.
      if (entry != nullptr && controller_idle(entry->controller) && entry->controller.options &&
          !entry->controller.options->folder.empty() && !grant_check) {
        grant_check = id;
        start_grant_check_job(*this, id);
      }
      return;
    }
  }
  if (entry == nullptr) return;
  start_transfer(entry->controller);
  // A transfer that really started, and is not stopping, cancels a quit that was waiting.
  if (entry->controller.running && !entry->controller.stop_requested) cancel_pending_quit(*this);
}

void Workspace::remove_transfer(std::string_view id_view, bool confirmed) {
  list_notice.reset();
  const std::string id(id_view);
  SessionEntry* entry = find_session(*this, id);
  if (entry == nullptr) return;
  // A running transfer cannot be removed, and any pending confirmation is dropped.
  if (entry->controller.running) {
    remove_confirmation.reset();
    return;
  }
  // The session must be held, so its lock is ours, before its files are deleted.
  if (!reopen_session(id)) {
    remove_confirmation.reset();
    return;
  }
  entry = find_session(*this, id);
  TransferSnapshot snapshot = snapshot_transfer_status(*entry);
  // Only a received or refused transfer is removed at once; any other needs a second call with
  // `confirmed`.
  if (snapshot.status.status != SavedTransferStatus::Received &&
      snapshot.status.status != SavedTransferStatus::Refused && !confirmed) {
    remove_confirmation = id;
    return;
  }
  remove_confirmation.reset();
  auto position = std::find_if(sessions.begin(), sessions.end(),
                               [&](const SessionEntry& e) { return e.id == id; });
  // The entry is moved out first, so the controller stays alive while the files are deleted.
  SessionEntry removed = std::move(*position);
  sessions.erase(position);

  const std::string prefix = id + ".";
  const std::string lock_name = id + ".lock";
  if (DIR* dir = ::opendir(data_dir.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      // Every file of the session ("<id>." prefix) is deleted except the lock file, which goes
      // last; failures are ignored.
      if (name.starts_with(prefix) && name != lock_name) names.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
      std::error_code ec;
      fs::remove(data_dir / name, ec);
    }
  }
  const fs::path state_path = session_state_path(data_dir, id);
  clear_last_session(data_dir, state_path);
  { SessionEntry dropped = std::move(removed); }
  std::error_code ec;
  fs::remove(session_file(state_path, "lock"), ec);
  // The removed session's screen falls back to the list.
  if (screen.is(ScreenKind::Transfer) && screen.id == id) screen = WorkspaceScreen::list();
}

void Workspace::dismiss_offer() {
  selected_controller(*this).update_offer.reset();
}

bool request_close(Workspace& workspace) {
  bool busy = false;
  auto ask = [&busy](TransferController& c) {
    // A running controller is paused and asked to stop; one only checking for an update just waits
    // for it, marked to stop for the quit.
    if (c.running) {
      c.pause_flag->store(true);
      c.stop_requested = true;
      c.stop_for_quit = true;
      busy = true;
    } else if (c.update_checking) {
      c.stop_for_quit = true;
      busy = true;
    }
  };
  for (auto& entry : workspace.sessions) ask(entry.controller);
  ask(workspace.front);
  if (busy) workspace.quit_pending = true;
  // True only when nothing is busy; otherwise the quit waits, marked pending, for the controllers
  // to stop.
  return !busy;
}

}  // namespace reelhaul
