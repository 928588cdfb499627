// The `Workspace`: the one desktop state of the process. The shell builds it once with
// `restore_workspace` and keeps it behind the Host mutex for the whole run; every page
// command, the publisher's poll, the close guard and the folder picker reach it only under
// that mutex. It holds the front transfer controller and the listed local sessions, the screen,
// the notices, the account's lists, the account client and the language.
//
// Threads: every member operation runs under the Host lock. Jobs and transfer threads never
// touch the workspace: they own clones of the job channel's sending end, of the account client
// and of the notifier, post their results, and notify.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/account_client.h"
#include "account/account_records.h"
#include "account/credential_store.h"
#include "account/delivery_records.h"
#include "i18n/language.h"
#include "lib/clock.h"
#include "lib/transfer_contract.h"
#include "workspace/activity_guard.h"
#include "workspace/channel.h"
#include "workspace/engine.h"
#include "workspace/job_result.h"
#include "workspace/listed_records.h"
#include "workspace/notice.h"
#include "workspace/notifier.h"
#include "workspace/service_config.h"
#include "workspace/status_file.h"
#include "workspace/transfer_controller.h"
#include "workspace/updater.h"

namespace reelhaul {

enum class ScreenKind : std::uint8_t {
  SignIn = 0,
  List = 1,
  Account = 2,
  Authorization = 3,
  Transfer = 4,
};

// Which screen the view shows; Authorization and Transfer carry an id (authorization id,
// session's delivery id), the others none.
struct WorkspaceScreen {
  ScreenKind kind = ScreenKind::SignIn;
  std::string id;

  static WorkspaceScreen sign_in() { return {ScreenKind::SignIn, {}}; }
  static WorkspaceScreen list() { return {ScreenKind::List, {}}; }
  static WorkspaceScreen account() { return {ScreenKind::Account, {}}; }
  static WorkspaceScreen authorization(std::string id) {
    return {ScreenKind::Authorization, std::move(id)};
  }
  static WorkspaceScreen transfer(std::string id) { return {ScreenKind::Transfer, std::move(id)}; }

  bool is(ScreenKind k) const { return kind == k; }
  bool operator==(const WorkspaceScreen&) const = default;
};

// One listed local transfer session.
struct SessionEntry {
  TransferController controller;
  std::string id;      // the delivery id, stem of the session's files
  SavedStatus status;  // snapshot taken when the entry was made
  std::optional<OrganizationRef> organization;
};

// The first entry of each of the Account screen's long lists that the page asked for as it
// scrolled ("account_window"); the view clamps each to its list as the list is then. State of
// the screen only: never saved, back to 0 at sign-out, and for the members and invitations
// whenever another organisation is selected (its roster is another list).
struct AccountWindowStarts {
  std::uint32_t members = 0;
  std::uint32_t invitations = 0;
  std::uint32_t deliveries = 0;
  std::uint32_t authorizations = 0;
  void reset_roster() { members = invitations = 0; }
  bool operator==(const AccountWindowStarts&) const = default;
};

inline constexpr std::size_t kJobChannelCapacity = 64;

// Services the workspace hands to its controllers and jobs; defaults are the real ones.
// Tests replace the engine, the clock and the account client's settings.
struct WorkspaceServices {
  EnginePtr engine;
  std::shared_ptr<Clock> clock;
  AccountClientOptions account;
};

struct Workspace {
  Workspace() = default;
  Workspace(Workspace&&) noexcept = default;
  Workspace& operator=(Workspace&&) noexcept = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  TransferController front;
  Channel<JobResult> jobs;
  WorkspaceScreen screen;
  std::filesystem::path data_dir;
  ServiceConfig config;
  std::vector<SessionEntry> sessions;
  // Stamped, so that the publisher's reads of a long list can tell it unchanged at once.
  StampedList<Delivery> deliveries;
  StampedList<Authorization> authorizations;
  std::vector<std::chrono::milliseconds> facts_retry_delays;
  std::optional<std::string> sign_in_error;
  std::optional<std::int32_t> attempts_left;
  bool sign_in_busy = false;
  std::optional<Me> account_profile;
  std::optional<std::string> selected_organization;
  std::optional<std::pair<std::string, Members>> members;
  std::optional<Notice> account_notice;
  std::uint64_t account_busy = 0;
  std::uint32_t create_focus = 0;
  AccountWindowStarts account_windows;
  std::optional<std::string> organization_filter;
  std::optional<std::string> opening_delivery;
  std::optional<std::string> pending_delivery;
  std::optional<std::string> pending_authorization;
  // Whose intent each pending id is: the e-mail of the account that asked for it while signed
  // in (a grant answered "session expired", an authorization waiting for its list), opened
  // only if that account signs in next; none for a link opened while signed out, which is for
  // whoever signs in next.
  std::optional<std::string> pending_delivery_owner;
  std::optional<std::string> pending_authorization_owner;
  std::optional<std::string> link_email;
  std::optional<Notice> authorization_notice;
  bool authorization_busy = false;
  std::optional<std::string> grant_check;
  std::optional<std::string> abandon_confirmation;
  std::optional<std::string> remove_confirmation;
  std::optional<std::string> created_delivery_waiting;
  std::optional<std::string> created_delivery;
  std::optional<Notice> list_notice;
  std::shared_ptr<AccountClient> account;
  Notifier notifier;
  std::shared_ptr<ActivityGuard> activity_guard;
  std::shared_ptr<Updater> updater;
  std::map<std::string, DcpFacts> facts_sent;
  std::set<std::string> facts_retry;
  std::map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> facts_generation;
  std::set<std::string> created_deliveries;
  bool opening = false;
  bool authorizations_loaded = false;
  bool deliveries_loaded = false;
  // The last list of that kind came over this program's limits and was not kept: the list
  // screen says so, instead of looking like an account without deliveries. Cleared when a
  // list of the kind is kept, and by clear_account_data.
  bool deliveries_refused = false;
  bool authorizations_refused = false;
  // The last load of that kind failed while no list of it had loaded since the sign-in: the
  // list screen says that the list could not be loaded and why. Cleared when a list of the
  // kind is kept, when a refresh asks for it again, and by clear_account_data. A failure once
  // a list was shown is ignored: that list stays.
  std::optional<ApiError> deliveries_failure;
  std::optional<ApiError> authorizations_failure;
  bool fresh_sign_in = false;
  bool quit_pending = false;
  // Raised at every sign-in change (sign-out, sign-in by code, loss of the sign-in); each job
  // carries the value it started under (job_results.h).
  std::uint64_t sign_in_generation = 0;
  Language language = Language::English;
  // Lookups of `deliveries` by id made at every poll (see ListedIndex).
  ListedIndex<Delivery> delivery_index;
  // The engine and clock every controller is built with.
  EnginePtr engine;
  std::shared_ptr<Clock> clock;

  // Lists and sessions.
  void refresh();
  void back_to_list();
  void open_transfer(std::string_view id);
  [[nodiscard]] bool reopen_session(std::string_view id);

  // Transfers.
  void start();
  void remove_transfer(std::string_view id, bool confirmed);
  void dismiss_offer();

  // Sign-in and the Account screen.
  void sign_in(std::string_view email);
  void verify_code(std::string_view code);
  void restart_sign_in();
  void sign_out();
  void open_account();
  void open_account_to_create();
  void account_select_organization(std::string_view organization_id);
  void account_rename(std::string_view name);
  void account_create_organization(std::string_view name);
  void account_rename_organization(std::string_view name);
  void account_invite_member(std::string_view email, std::string_view role);
  void account_change_role(std::string_view account_id, std::string_view role);
  void account_remove_member(std::string_view account_id);
  void account_revoke_invitation(std::string_view invitation_id);
  void account_leave_organization();
  void account_accept_invitation(std::string_view invitation_id);
  void account_move_delivery(std::string_view delivery_id, std::string_view organization_id);
  void account_set_language(std::string_view locale);
  // `list` is "members", "invitations", "deliveries" or "authorizations"; another is ignored.
  void account_window(std::string_view list, std::uint32_t from);

  // Deliveries and authorizations.
  void set_filter(std::optional<std::string> organization_id);
  void open_delivery(std::string_view id);
  void open_authorization(std::string_view id);
  void new_upload(std::string_view authorization_id, std::string_view note);
  void save_note(std::string_view note);
  void abandon_upload(std::string_view id, bool confirmed);
  void account_move_authorization(std::string_view authorization_id,
                                  std::string_view organization_id);
};

// Builds the workspace at start: the account, the language, every saved session of the data
// folder with its status (sorted, newest first), then a refresh.
Workspace restore_workspace(std::filesystem::path data_dir, ServiceConfig config, Notifier notifier,
                            std::shared_ptr<CredentialStore> credentials,
                            WorkspaceServices services = {});

// A fresh controller with the workspace's copies and clones.
TransferController new_front_controller(const Workspace& workspace);

// Whether the account may hold this delivery (see the trust rule for restored sessions).
bool is_known_delivery(const Workspace& workspace, std::string_view id);
// Whether the authorization passes the list's organisation filter.
bool matches_filter(const Workspace& workspace, const Authorization& authorization);

// The entry with this id, or null.
SessionEntry* find_session(Workspace& workspace, std::string_view id);
const SessionEntry* find_session(const Workspace& workspace, std::string_view id);

// The entry shown on the Transfer screen, or null.
SessionEntry* current_transfer(Workspace& workspace);
// The controller of the entry shown on the Transfer screen, else the front controller.
TransferController& selected_controller(Workspace& workspace);
const TransferController& selected_controller(const Workspace& workspace);

// Asks every busy controller to stop; true when none was busy.
[[nodiscard]] bool request_close(Workspace& workspace);

// Clears quit_pending and every controller's stop_for_quit (entries first, then front).
void cancel_pending_quit(Workspace& workspace);

// Job starters of the background-jobs module: the three loads of a refresh (profile,
// deliveries, authorizations, in this order) and the grant re-check before a start.
void start_refresh_jobs(Workspace& workspace);
void start_grant_check_job(Workspace& workspace, std::string_view delivery_id);

// Whether the account client's step is signed in.
bool signed_in(const Workspace& workspace);
// The e-mail of the account signed in, or of the one that was last (empty when unknown).
std::string account_email(const Workspace& workspace);

}  // namespace reelhaul
