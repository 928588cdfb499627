#include "workspace/account_commands.h"

#include <algorithm>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "workspace/job_results.h"
#include "workspace/jobs.h"
#include "workspace/listed_records.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

// The role a command sends: "admin" only when asked for exactly, else "member".
std::string member_role(std::string_view role) {
  return role == "admin" ? "admin" : "member";
}

// The common gate of the change commands: nothing else in flight. Raises the count to 1.
bool begin_change(Workspace& ws) {
  if (ws.account_busy != 0) return false;
  ws.account_busy = 1;
  ws.account_notice.reset();
  return true;
}

}  // namespace

std::string collapse_white_space(std::string_view name) {
  std::string out;
  for (std::string_view word : split_white_space(name)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!next_code_point(text, pos)) ++pos;
    ++count;
  }
  return count;
}

void load_account_profile(Workspace& ws) {
  ++ws.account_busy;
  start_load_account_profile_job(ws);
  if (const Organization* shared = selected_shared_organization(ws)) {
    load_members(ws, std::string(shared->id));
  }
}

void load_members(Workspace& ws, std::string organization_id) {
  ++ws.account_busy;
  start_load_members_job(ws, std::move(organization_id));
}

const Organization* find_profile_organization(const Workspace& ws,
                                              std::string_view organization_id) {
  if (!ws.account_profile) return nullptr;
  return find_listed(ws.account_profile->organizations, organization_id);
}

const Organization* selected_shared_organization(const Workspace& ws) {
  if (!ws.selected_organization) return nullptr;
  const Organization* org = find_profile_organization(ws, *ws.selected_organization);
  return org != nullptr && org->kind == "shared" ? org : nullptr;
}

std::optional<std::string> selected_admin_organization(const Workspace& ws) {
  const Organization* org = selected_shared_organization(ws);
  if (org == nullptr || org->role != "admin") return std::nullopt;
  return org->id;
}

// --- Sign-in card -----------------------------------------------------------------------------

void Workspace::sign_in(std::string_view email) {
  if (sign_in_busy || signed_in(*this)) return;
  sign_in_error.reset();
  attempts_left.reset();
  sign_in_busy = true;
  link_email.reset();
  // The address goes as typed: the account client normalises and checks it. The code mail is
  // written in the system's language, not the workspace's.
  start_sign_in_job(*this, std::string(email), system_language());
}

void Workspace::verify_code(std::string_view code) {
  if (sign_in_busy || !account->pending_attempt_id()) return;
  sign_in_busy = true;
  start_verify_code_job(*this, std::string(code));
}

void Workspace::restart_sign_in() {
  if (sign_in_busy) return;
  account->cancel_code_step();
  sign_in_error.reset();
  attempts_left.reset();
  sign_in_busy = false;
}

void Workspace::sign_out() {
  if (!signed_in(*this)) return;
  // Before anything shows the sign-out: from here on no start uses the stored token, even if
  // the program is killed before the keyring has removed it.
  account->void_stored_token();
  sign_in_error.reset();
  attempts_left.reset();
  sign_in_busy = true;
  screen = WorkspaceScreen::sign_in();
  language = system_language();
  set_current_language(language);
  account_windows = {};
  // From here on, no list loaded for the account that leaves is shown.
  begin_sign_in_generation(*this);
  start_sign_out_job(*this);
}

// --- Account screen ---------------------------------------------------------------------------

void Workspace::open_account() {
  if (!signed_in(*this)) return;
  list_notice.reset();
  remove_confirmation.reset();
  account_notice.reset();
  screen = WorkspaceScreen::account();
  load_account_profile(*this);
}

void Workspace::open_account_to_create() {
  if (!signed_in(*this)) return;
  open_account();
  // Never 0 after a raise: 0 means "never asked" to the page.
  create_focus = create_focus == 0xFFFFFFFFu ? 1 : create_focus + 1;
}

void Workspace::account_select_organization(std::string_view organization_id) {
  const Organization* org = find_profile_organization(*this, organization_id);
  if (org == nullptr) return;
  if (selected_organization != org->id) account_windows.reset_roster();
  selected_organization = org->id;
  account_notice.reset();
  if (org->kind == "shared") load_members(*this, std::string(org->id));
}

void Workspace::account_rename(std::string_view name) {
  std::string collapsed = collapse_white_space(name);
  if (scalar_count(collapsed) > kMaxAccountNameLength) {
    // Refused with its notice even while another job is in flight.
    account_notice = Notice{NoticeTone::Error, translate_current("error.name_too_long")};
    return;
  }
  if (!begin_change(*this)) return;
  start_rename_account_job(*this, std::move(collapsed));
}

void Workspace::account_create_organization(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty() || !begin_change(*this)) return;
  start_create_organization_job(*this, std::string(trimmed));
}

void Workspace::account_rename_organization(std::string_view name) {
  std::optional<std::string> org = selected_admin_organization(*this);
  const std::string_view trimmed = trim_white_space(name);
  if (!org || trimmed.empty() || !begin_change(*this)) return;
  start_rename_organization_job(*this, std::move(*org), std::string(trimmed));
}

void Workspace::account_invite_member(std::string_view email, std::string_view role) {
  std::optional<std::string> org = selected_admin_organization(*this);
  if (!org || !begin_change(*this)) return;
  start_invite_member_job(*this, std::move(*org), std::string(email), member_role(role));
}

void Workspace::account_change_role(std::string_view account_id, std::string_view role) {
  std::optional<std::string> org = selected_admin_organization(*this);
  if (!org || !begin_change(*this)) return;
  start_change_role_job(*this, std::move(*org), std::string(account_id), member_role(role));
}

void Workspace::account_remove_member(std::string_view account_id) {
  std::optional<std::string> org = selected_admin_organization(*this);
  if (!org || !begin_change(*this)) return;
  start_remove_member_job(*this, std::move(*org), std::string(account_id));
}

void Workspace::account_revoke_invitation(std::string_view invitation_id) {
  std::optional<std::string> org = selected_admin_organization(*this);
  if (!org || !begin_change(*this)) return;
  start_revoke_invitation_job(*this, std::move(*org), std::string(invitation_id));
}

void Workspace::account_leave_organization() {
  const Organization* org = selected_shared_organization(*this);
  if (org == nullptr) return;
  std::string id = org->id;
  if (!begin_change(*this)) return;
  start_leave_organization_job(*this, std::move(id));
}

void Workspace::account_accept_invitation(std::string_view invitation_id) {
  if (!account_profile) return;
  const auto& pending = account_profile->pending_member_invitations;
  if (std::none_of(pending.begin(), pending.end(),
                   [&](const PendingMemberInvitation& p) { return p.id == invitation_id; })) {
    return;
  }
  if (!begin_change(*this)) return;
  start_accept_invitation_job(*this, std::string(invitation_id));
}

void Workspace::account_move_delivery(std::string_view delivery_id,
                                      std::string_view organization_id) {
  const std::string id = to_lower(trim_white_space(delivery_id));
  const Delivery* delivery = find_listed(std::as_const(deliveries), id);
  if (delivery == nullptr || delivery->organization.id == organization_id) return;
  if (find_profile_organization(*this, organization_id) == nullptr) return;
  if (!begin_change(*this)) return;
  start_move_delivery_job(*this, id, std::string(organization_id));
}

void Workspace::account_set_language(std::string_view locale) {
  const Language chosen = language_from_code(locale);
  if (chosen == Language::None || !signed_in(*this)) return;
  if (!begin_change(*this)) return;
  // The language switches when the save succeeds, not here.
  start_save_language_job(*this, chosen);
}

void Workspace::account_window(std::string_view list, std::uint32_t from) {
  // Kept as asked: the view clamps it to the list as it is when the View is built, so that a
  // list that grows back shows again where the page was.
  if (list == "members") {
    account_windows.members = from;
  } else if (list == "invitations") {
    account_windows.invitations = from;
  } else if (list == "deliveries") {
    account_windows.deliveries = from;
  } else if (list == "authorizations") {
    account_windows.authorizations = from;
  }
}

}  // namespace reelhaul
