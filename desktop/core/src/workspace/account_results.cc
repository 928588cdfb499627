#include "workspace/account_results.h"

#include <string>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "text/shown_text.h"
#include "text/state_texts.h"
#include "workspace/account_commands.h"
#include "workspace/listed_records.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

using Kind = ApiError::Kind;

void set_language(Workspace& ws, Language language) {
  ws.language = language;
  set_current_language(language);
}

// The text of a failure on the Account screen: a profile or a member list over this program's
// limits says so and why, instead of the service's general error.
std::string failure_text(const ApiError& error) {
  if (is_list_refusal(error)) {
    return list_refusal_text("account.roster_too_large", kMaxListLength, kRosterReplyCap);
  }
  return api_error_text(error);
}

// The rule every counted Account-screen result follows first: one job less, and a failure
// shown (an expired session is reported by the poll instead). True when the result is a
// success to apply.
template <class T>
bool settle(Workspace& ws, const std::expected<T, ApiError>& outcome) {
  if (ws.account_busy > 0) --ws.account_busy;
  if (outcome) return true;
  if (outcome.error().kind != Kind::SessionExpired) {
    ws.account_notice = Notice{NoticeTone::Error, failure_text(outcome.error())};
  }
  return false;
}

void info(Workspace& ws, std::string text) {
  ws.account_notice = Notice{NoticeTone::Info, std::move(text)};
}

// A profile refused for its size takes the one loaded earlier away with it: the Account screen
// cannot say that the organisations could not be shown and show them, nor the header name
// organisations that the service no longer reports. What is left is what is shown before any
// profile has loaded, under the notice that says why.
void forget_profile(Workspace& ws) {
  ws.account_profile.reset();
  ws.selected_organization.reset();
  ws.members.reset();
  ws.account_windows.reset_roster();
}

}  // namespace

void apply_account_result(Workspace& ws, JobResult::ProfileLoaded r) {
  if (!r.result) {
    // A refresh says nothing of its failures (the Account screen's own load does); one refused
    // for its size still takes away the profile it would have replaced.
    if (is_list_refusal(r.result.error()) && signed_in(ws)) forget_profile(ws);
    return;
  }
  // Only for the account still signed in: the e-mail must match exactly.
  if (!signed_in(ws) || ws.account->displayed_email() != r.result->account.email) return;
  apply_account_profile(ws, std::move(*r.result));
}

void apply_account_result(Workspace& ws, JobResult::AccountProfileLoaded r) {
  if (!r.result && is_list_refusal(r.result.error())) forget_profile(ws);
  if (!settle(ws, r.result)) return;
  apply_account_profile(ws, std::move(*r.result));
}

void apply_account_result(Workspace& ws, JobResult::MembersLoaded r) {
  // The notice says that the organisation's members could not be shown: the ones loaded for it
  // earlier would belie it.
  if (!r.result && is_list_refusal(r.result.error()) && ws.members &&
      ws.members->first == r.organization_id) {
    ws.members.reset();
  }
  if (!settle(ws, r.result)) return;
  ws.members.emplace(std::move(r.organization_id), std::move(*r.result));
}

void apply_account_result(Workspace& ws, JobResult::AccountChanged r) {
  if (!settle(ws, r.notice)) return;
  info(ws, r.invitation ? translate_current("account.invitation_sent", {{"email", *r.notice}})
                        : translate_current(*r.notice));
  load_account_profile(ws);
  ws.refresh();
}

void apply_account_result(Workspace& ws, JobResult::DeliveryMoved r) {
  if (!settle(ws, r.result)) return;
  Delivery moved = std::move(*r.result);
  moved.id = to_lower(moved.id);
  if (SessionEntry* entry = find_session(ws, moved.id)) entry->organization = moved.organization;
  info(ws,
       translate_current("account.delivery_moved",
                         {{"organization", shown_text(moved.organization.name, ShownKind::Name)}}));
  replace_or_append(ws.deliveries, std::move(moved));
}

void apply_account_result(Workspace& ws, JobResult::AuthorizationMoved r) {
  if (!settle(ws, r.result)) return;
  Authorization moved = std::move(*r.result);
  moved.id = to_lower(moved.id);
  info(ws,
       translate_current("account.authorization_moved",
                         {{"organization", shown_text(moved.organization.name, ShownKind::Name)}}));
  replace_or_append(ws.authorizations, std::move(moved));
  ws.refresh();
}

void apply_account_result(Workspace& ws, JobResult::LanguageSaved r) {
  if (!settle(ws, r.outcome)) return;
  set_language(ws, r.language);
  if (ws.account_profile)
    ws.account_profile->account.locale = std::string(language_code(r.language));
  // Made after the switch, so the notice reads in the language just chosen.
  info(ws, translate_current("account.language_saved"));
}

void apply_account_profile(Workspace& ws, Me profile) {
  if (profile.account.locale) {
    const Language language = language_from_locale(*profile.account.locale);
    ws.account->set_account_language(language);
    set_language(ws, language);
  } else {
    set_language(ws, system_language());
  }

  std::optional<std::string> selection;
  const auto& orgs = profile.organizations;
  const auto listed = [&](const std::string& id) {
    return std::any_of(orgs.begin(), orgs.end(), [&](const Organization& o) { return o.id == id; });
  };
  if (ws.selected_organization && listed(*ws.selected_organization)) {
    selection = ws.selected_organization;
  } else {
    const auto shared = std::find_if(orgs.begin(), orgs.end(),
                                     [](const Organization& o) { return o.kind == "shared"; });
    if (shared != orgs.end()) {
      selection = shared->id;
    } else if (!orgs.empty()) {
      selection = orgs.front().id;
    }
  }

  const bool changed = selection != ws.selected_organization;
  if (changed) ws.account_windows.reset_roster();
  ws.account_profile = std::move(profile);
  ws.selected_organization = std::move(selection);
  if (changed && ws.screen.is(ScreenKind::Account)) {
    if (const Organization* shared = selected_shared_organization(ws)) {
      load_members(ws, std::string(shared->id));
    }
  }
}

}  // namespace reelhaul
