/*
 * Workspace commands on deliveries and authorizations, each reached with an id that is first
 * trimmed and lower-cased. A command checks the lists, the sign-in state and its busy flag, then
 * either sets a notice or marks itself busy and starts a background job. `opening_delivery`,
 * `authorization_busy` and `account_busy` each allow one job of their kind at a time. A call made
 * while one is set is ignored or answered with a notice. `can_abandon_delivery` combines the
 * listed state with the local session's saved transfer status.
 */
#include "workspace/delivery_commands.h"

#include <algorithm>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "workspace/account_commands.h"
#include "workspace/jobs.h"
#include "workspace/listed_records.h"
#include "workspace/session_files.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

Notice info(std::string_view key) {
  return Notice{NoticeTone::Info, translate_current(key)};
}

Notice error(std::string_view key) {
  return Notice{NoticeTone::Error, translate_current(key)};
}

// The list notice a delivery's state gives instead of opening it, or none to go on.
std::optional<std::string_view> closed_state_key(std::string_view state) {
  if (state == "abandoning") return "delivery.abandoning";
  if (state == "abandoned") return "delivery.abandoned";
  if (state == "revoked") return "delivery.revoked";
  if (state == "expired") return "delivery.expired";
  return std::nullopt;
}

}  // namespace

// For example, " 3F2A..." and "3f2a..." name the same record, since both end up lower-case and
// without surrounding white space.
std::string normalize_id(std::string_view id) {
  return to_lower(trim_white_space(id));
}

const Delivery* find_delivery(const Workspace& ws, std::string_view id) {
  return find_listed(ws.deliveries, id);
}

Delivery* find_delivery(Workspace& ws, std::string_view id) {
  return find_listed(ws.deliveries, id);
}

std::optional<std::string> delivery_authorization_id(const Workspace& ws, std::string_view id) {
  const Delivery* d = find_delivery(ws, id);
  return d != nullptr ? d->authorization_id : std::nullopt;
}

// Needs a delivery created from an authorization and in state "pending" or "abandoning".
bool can_abandon_delivery(const Workspace& ws, std::string_view id) {
  const Delivery* d = find_delivery(ws, id);
  if (d == nullptr || !d->authorization_id) return false;
  if (d->state != "pending" && d->state != "abandoning") return false;
  const SessionEntry* entry = find_session(ws, id);
  // With no local session there is no transfer to stop, so the listed state alone decides.
  if (entry == nullptr) return true;
  const TransferSnapshot snapshot = snapshot_transfer_status(*entry);
  // A transfer that is stopping, or one that is running or done, blocks the abandon; only
  // NotStarted, Paused and Interrupted allow it.
  if (snapshot.stopping) return false;
  switch (snapshot.status.status) {
    case SavedTransferStatus::NotStarted:
    case SavedTransferStatus::Paused:
    case SavedTransferStatus::Interrupted:
      return true;
    default:
      return false;
  }
}

bool lists_contain_organization(const Workspace& ws, std::string_view organization_id) {
  const auto in = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& r) { return r.organization.id == organization_id; });
  };
  return in(ws.deliveries) || in(ws.authorizations);
}

void Workspace::set_filter(std::optional<std::string> organization_id) {
  // An organization found in neither list clears the filter instead of being kept.
  if (organization_id && lists_contain_organization(*this, *organization_id)) {
    organization_filter = std::move(organization_id);
  } else {
    organization_filter.reset();
  }
}

void Workspace::open_delivery(std::string_view raw_id) {
  const std::string id = normalize_id(raw_id);
  // The earlier notice and confirmation are cleared even when the call goes on to do nothing.
  list_notice.reset();
  remove_confirmation.reset();
  // A local session opens without the service, signed in or not.
  if (find_session(*this, id) != nullptr) {
    open_transfer(id);
    return;
  }
  // A malformed id or a signed-out user returns silently; only local sessions open offline.
  if (!is_session_id(id) || !signed_in(*this)) return;
  if (const Delivery* d = find_delivery(*this, id)) {
    // An abandoning, abandoned, revoked or expired delivery shows its notice instead of requesting
    // a grant.
    if (const auto key = closed_state_key(d->state)) {
      list_notice = info(*key);
      return;
    }
  }
  // One delivery opens at a time, in the front controller.
  if (opening_delivery || front.busy()) {
    list_notice = info("list.opening");
    return;
  }
  // Set before the job starts, so a second call made meanwhile hits the check above and only gets
  // the "opening" notice.
  opening_delivery = id;
  opening = true;
  list_notice = info("list.opening");
  start_request_grant_job(*this, id);
}

void Workspace::open_authorization(std::string_view raw_id) {
  const std::string id = normalize_id(raw_id);
  if (!is_session_id(id) || !signed_in(*this)) return;
  list_notice.reset();
  remove_confirmation.reset();
  // A notice set by a running authorization job is kept until that job ends.
  if (!authorization_busy) authorization_notice.reset();
  if (!authorizations_loaded) {
    pending_authorization = id;  // opened when the authorizations arrive, for this account
    // Records the account that asked, alongside the pending id.
    pending_authorization_owner = account_email(*this);
    return;
  }
  // A listed authorization opens its screen; an unknown one returns to the list with an
  // "unavailable" notice.
  if (find_listed(std::as_const(authorizations), id) != nullptr) {
    screen = WorkspaceScreen::authorization(id);
    return;
  }
  screen = WorkspaceScreen::list();
  list_notice = info("error.authorization_unavailable");
}

void Workspace::new_upload(std::string_view raw_id, std::string_view raw_note) {
  const std::string id = normalize_id(raw_id);
  const Authorization* authorization = find_listed(std::as_const(authorizations), id);
  // An unknown id or a running authorization job makes the call do nothing, and no notice is set.
  if (authorization == nullptr || authorization_busy) return;
  const std::string_view note = trim_white_space(raw_note);
  // The checks' order is part of the behaviour: a note too long is reported first.
  if (scalar_count(note) > kMaxNoteLength) {
    authorization_notice = error("error.note_too_long");
    return;
  }
  if (authorization->state != "active") {
    authorization_notice = error("error.authorization_unavailable");
    return;
  }
  // For example, `remaining` 2 with `in_progress` 2 gives "too many in progress"; with
  // `in_progress` 1 the upload starts.
  if (authorization->in_progress >= authorization->remaining) {
    authorization_notice = error("error.too_many_in_progress");
    return;
  }
  authorization_notice.reset();
  // Marked busy before the job starts, so repeated clicks start no second upload.
  authorization_busy = true;
  start_new_upload_job(*this, id, std::string(note));
}

void Workspace::save_note(std::string_view raw_note) {
  if (!screen.is(ScreenKind::Transfer)) return;
  const SessionEntry* entry = find_session(*this, screen.id);
  if (entry == nullptr) return;
  const Delivery* delivery = find_delivery(*this, entry->id);
  // Only a delivery created from an authorization carries a sender note.
  if (delivery == nullptr || !delivery->authorization_id) return;
  const std::string_view note = trim_white_space(raw_note);
  // An absent note compares as empty, so clearing a note that was never set starts no job.
  if (note == delivery->sender_note.value_or(std::string())) return;
  // An over-long note is dropped silently here, while `new_upload` reports it.
  if (scalar_count(note) > kMaxNoteLength) return;
  start_save_note_job(*this, delivery->id, std::string(note));
}

void Workspace::abandon_upload(std::string_view raw_id, bool confirmed) {
  const std::string id = normalize_id(raw_id);
  if (authorization_busy || !can_abandon_delivery(*this, id)) {
    // A confirmation left from an earlier request is cleared when the abandon is no longer
    // possible.
    abandon_confirmation.reset();
    return;
  }
  // An abandon asked before and not finished is retried without asking again.
  const bool retry = find_delivery(*this, id)->state == "abandoning";
  // A first request only stores the id to ask for confirmation; the call with `confirmed` set
  // starts the job.
  if (!confirmed && !retry) {
    abandon_confirmation = id;
    return;
  }
  abandon_confirmation.reset();
  authorization_notice.reset();
  authorization_busy = true;
  start_abandon_delivery_job(*this, id);
}

void Workspace::account_move_authorization(std::string_view raw_id,
                                           std::string_view organization_id) {
  const std::string id = normalize_id(raw_id);
  const Authorization* authorization = find_listed(std::as_const(authorizations), id);
  // Moving an authorization to the organization it already belongs to does nothing, and so does a
  // target that is not one of the profile's organizations.
  if (authorization == nullptr || authorization->organization.id == organization_id) return;
  if (find_profile_organization(*this, organization_id) == nullptr) return;
  if (account_busy != 0) return;
  // Set before the job so that later account commands see the account as busy until it ends.
  account_busy = 1;
  account_notice.reset();
  start_move_authorization_job(*this, id, std::string(organization_id));
}

}  // namespace reelhaul
