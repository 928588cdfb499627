#include "workspace/job_results.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "text/state_texts.h"
#include "workspace/account_results.h"
#include "workspace/artwork_fetch.h"
#include "workspace/delivery_commands.h"
#include "workspace/jobs.h"
#include "workspace/listed_records.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

using Kind = ApiError::Kind;

Notice notice(NoticeTone tone, std::string text) {
  return Notice{tone, std::move(text)};
}

void show_list(Workspace& ws) {
  ws.screen = WorkspaceScreen::list();
}

// The Account screen's state, as before any profile was loaded.
void empty_account_screen(Workspace& ws) {
  ws.account_profile.reset();
  ws.selected_organization.reset();
  ws.members.reset();
  ws.account_notice.reset();
  ws.account_busy = 0;
  ws.create_focus = 0;
  ws.account_windows = {};
}

// Keeps the organisation filter only while a listed record still carries it.
void reapply_filter(Workspace& ws) {
  std::optional<std::string> filter = std::exchange(ws.organization_filter, std::nullopt);
  ws.set_filter(std::move(filter));
}

// A sign-in by code of the account `email`: a delivery or an authorization remembered for
// another account (one whose sign-in was lost) is that account's business, and goes; one
// remembered for this same account, or from a link, is opened once the lists arrive.
void keep_pending_ids_of(Workspace& ws, const std::string& email) {
  const auto belongs_elsewhere = [&](const std::optional<std::string>& owner) {
    return owner && (owner->empty() || *owner != email);
  };
  if (belongs_elsewhere(ws.pending_delivery_owner)) ws.pending_delivery.reset();
  if (belongs_elsewhere(ws.pending_authorization_owner)) ws.pending_authorization.reset();
  ws.pending_delivery_owner.reset();
  ws.pending_authorization_owner.reset();
}

void apply_sign_in_outcome(Workspace& ws, const ApiStatus& outcome) {
  ws.sign_in_busy = false;
  if (outcome) {
    ws.sign_in_error.reset();
    ws.attempts_left.reset();
    if (!signed_in(ws)) return;  // a code was asked for; nobody is signed in yet
    keep_pending_ids_of(ws, account_email(ws));
    ws.link_email.reset();
    empty_account_screen(ws);
    clear_account_data(ws);
    ws.fresh_sign_in = true;
    show_list(ws);
    ws.refresh();
    return;
  }
  const ApiError& error = outcome.error();
  if (error.kind == Kind::InvalidCode) {
    if (error.attempts_left == ApiError::kMalformedCode) {
      ws.attempts_left.reset();
    } else {
      ws.attempts_left = static_cast<std::int32_t>(
          std::min<std::uint32_t>(error.attempts_left, std::numeric_limits<std::int32_t>::max()));
    }
  }
  ws.sign_in_error = api_error_text(error);
  if (signed_in(ws)) {
    // A verification that failed while an account is signed in (a link opened late).
    ws.list_notice = notice(NoticeTone::Warning, *ws.sign_in_error);
    show_list(ws);
    ws.refresh();
  }
}

void apply_signed_out(Workspace& ws) {
  ws.language = system_language();
  set_current_language(ws.language);
  ws.sign_in_error.reset();
  ws.attempts_left.reset();
  ws.sign_in_busy = false;
  empty_account_screen(ws);
  clear_account_data(ws);
  ws.pending_delivery.reset();
  ws.pending_authorization.reset();
  ws.pending_delivery_owner.reset();
  ws.pending_authorization_owner.reset();
}

void apply_deliveries(Workspace& ws, std::vector<Delivery> list) {
  for (Delivery& d : list) d.id = to_lower(d.id);
  ws.deliveries_loaded = true;
  ws.deliveries_refused = false;
  ws.deliveries_failure.reset();
  for (SessionEntry& entry : ws.sessions) {
    const Delivery* listed = find_listed(list, entry.id);
    if (listed == nullptr) {
      entry.organization.reset();
      continue;
    }
    entry.organization = listed->organization;
    refresh_images(entry.controller, listed->partner.logo_url);
  }
  ws.deliveries = std::move(list);
  reapply_filter(ws);
  if (signed_in(ws) && ws.pending_delivery) {
    const std::string id = *std::exchange(ws.pending_delivery, std::nullopt);
    ws.pending_delivery_owner.reset();
    ws.open_delivery(id);
  }
}

void apply_authorizations(Workspace& ws, std::vector<Authorization> list) {
  for (Authorization& a : list) a.id = to_lower(a.id);
  ws.authorizations = std::move(list);
  ws.authorizations_loaded = true;
  ws.authorizations_refused = false;
  ws.authorizations_failure.reset();
  reapply_filter(ws);
  if (signed_in(ws) && ws.pending_authorization) {
    const std::string id = *std::exchange(ws.pending_authorization, std::nullopt);
    ws.pending_authorization_owner.reset();
    ws.open_authorization(id);
  }
}

// A list of one kind that could not be had. One over this program's limits is marked refused
// (the list screen says why it is not shown). Any other failure matters only while no list of
// the kind has loaded since the sign-in: it must not pass for an account without deliveries,
// so the list screen says that the list could not be loaded. Once a list was shown, a failed
// refresh keeps it. A lost sign-in is reported by the poll.
void apply_list_failure(const ApiError& error, bool loaded, bool& refused,
                        std::optional<ApiError>& failure) {
  if (is_list_refusal(error)) {
    refused = true;
  } else if (!loaded && error.kind != Kind::SessionExpired) {
    failure = error;
  }
}

void apply_grant(Workspace& ws, JobResult::GrantReceived& r) {
  if (ws.opening_delivery != r.delivery_id) return;  // another delivery is being opened now
  ws.opening = false;
  if (r.result) {
    const Delivery* listed = find_delivery(ws, r.delivery_id);
    refresh_images(ws.front, listed ? listed->partner.logo_url : std::nullopt);
    // The check this starts belongs to this sign-in: the poll files its session only while
    // nobody else has signed in since.
    ws.front.sign_in_generation = ws.sign_in_generation;
    open_session_by_id(ws.front, r.delivery_id, std::move(*r.result));
    if (ws.front.running) cancel_pending_quit(ws);
    return;
  }
  const ApiError& error = r.result.error();
  ws.opening_delivery.reset();
  if (error.kind == Kind::SessionExpired) {
    ws.list_notice.reset();
    // Opened again once the same account has signed in again (not for another one).
    ws.pending_delivery = r.delivery_id;
    ws.pending_delivery_owner = account_email(ws);
    return;
  }
  const bool from_authorization = delivery_authorization_id(ws, r.delivery_id).has_value();
  ws.list_notice =
      notice(NoticeTone::Error, error.kind == Kind::DeliveryUnavailable && from_authorization
                                    ? upload_unavailable_text()
                                    : api_error_text(error));
}

void apply_grant_check(Workspace& ws, const JobResult::GrantChecked& r) {
  if (ws.grant_check != r.delivery_id) return;
  ws.grant_check.reset();
  SessionEntry* entry = find_session(ws, r.delivery_id);
  // A grant check that cannot reach the service does not hold the upload back: the transfer
  // itself waits for the network.
  if (r.outcome || r.outcome.error().kind == Kind::Network) {
    if (entry == nullptr) return;
    start_transfer(entry->controller);
    if (entry->controller.running && !entry->controller.stop_requested) cancel_pending_quit(ws);
    return;
  }
  const ApiError& error = r.outcome.error();
  if (error.kind == Kind::SessionExpired) return;
  std::string text = error.kind == Kind::DeliveryUnavailable ? upload_unavailable_text()
                     : error.kind == Kind::AuthorizationUnavailable
                         ? authorization_unavailable_text()
                         : api_error_text(error);
  if (entry != nullptr) set_controller_error(entry->controller, std::move(text));
}

void apply_upload_created(Workspace& ws, JobResult::UploadCreated& r) {
  ws.authorization_busy = false;
  if (!r.result) {
    if (r.result.error().kind == Kind::SessionExpired) return;
    ws.authorization_notice = notice(NoticeTone::Error, api_error_text(r.result.error()));
    ws.refresh();
    return;
  }
  Delivery created = std::move(*r.result);
  created.id = to_lower(created.id);
  const std::string id = created.id;
  replace_or_append(ws.deliveries, std::move(created));
  ws.refresh();
  if (!ws.opening_delivery && !ws.front.busy()) {
    ws.created_delivery = id;
    ws.open_delivery(id);
  } else {
    ws.created_delivery_waiting = id;  // opened by the poll once the front controller is free
  }
}

void apply_note_saved(Workspace& ws, const JobResult::NoteSaved& r) {
  if (r.outcome) {
    if (Delivery* d = find_delivery(ws, r.delivery_id)) {
      d->sender_note = r.note.empty() ? std::nullopt : std::optional<std::string>(r.note);
    }
    return;
  }
  if (r.outcome.error().kind == Kind::SessionExpired) return;
  ws.list_notice = notice(NoticeTone::Error, api_error_text(r.outcome.error()));
}

// The notice of the Authorization screen when it is shown, else of the list.
void set_abandon_notice(Workspace& ws, Notice n) {
  if (ws.screen.is(ScreenKind::Authorization)) {
    ws.authorization_notice = std::move(n);
  } else {
    ws.list_notice = std::move(n);
  }
}

void apply_abandoned(Workspace& ws, const JobResult::DeliveryAbandoned& r) {
  ws.authorization_busy = false;
  const std::string& id = r.delivery_id;
  if (!r.outcome) {
    const ApiError& error = r.outcome.error();
    if (error.kind == Kind::SessionExpired) return;
    if (error.kind == Kind::NodeUnavailable) {
      if (Delivery* d = find_delivery(ws, id)) d->state = "abandoning";
    }
    std::string text = error.kind == Kind::Http && error.status == 409 ? already_received_text()
                                                                       : api_error_text(error);
    ws.refresh();
    set_abandon_notice(ws, notice(NoticeTone::Error, std::move(text)));
    return;
  }
  const std::optional<std::string> authorization_id = delivery_authorization_id(ws, id);
  if (Delivery* d = find_delivery(ws, id)) d->state = "abandoned";
  // Taken before the removal below, which itself returns a Transfer screen of this session to
  // the list: the screen that showed the delivery moves to its authorization.
  const bool shown = ws.screen == WorkspaceScreen::transfer(id);
  if (SessionEntry* entry = find_session(ws, id)) {
    TransferController& c = entry->controller;
    if (c.running) {
      if (!c.stop_requested) {
        if (c.pause_flag) c.pause_flag->store(true);
        c.stop_requested = true;
      }
    } else {
      ws.remove_transfer(id, true);
    }
  }
  if (shown) {
    ws.screen = authorization_id ? WorkspaceScreen::authorization(*authorization_id)
                                 : WorkspaceScreen::list();
  }
  set_abandon_notice(ws, notice(NoticeTone::Info, translate_current("authorization.abandoned")));
  ws.refresh();
}

void apply_facts_sent(Workspace& ws, const JobResult::FactsSent& r) {
  if (r.outcome || is_permanent_facts_failure(r.outcome.error())) return;
  const auto it = ws.facts_sent.find(r.delivery_id);
  // Facts that a newer send replaced are that send's business.
  if (it != ws.facts_sent.end() && it->second == r.facts) ws.facts_retry.insert(r.delivery_id);
}

}  // namespace

void begin_sign_in_generation(Workspace& ws) {
  ++ws.sign_in_generation;
  // An opening begun for the account that leaves ends here; its grant answer and its check
  // are dropped when they come (the poll drops the front controller that ran the check).
  // Its "list.opening" notice goes with it.
  if (ws.opening_delivery) ws.list_notice.reset();
  ws.opening = false;
  ws.opening_delivery.reset();
  ws.created_delivery.reset();
  ws.created_delivery_waiting.reset();
  ws.grant_check.reset();
  ws.abandon_confirmation.reset();
  // Every busy mark of a request of the account that leaves comes down now: its answer is
  // dropped whole, and must not lower a mark that the next account's own request raised.
  ws.authorization_busy = false;
  ws.account_busy = 0;
  // A facts sender waiting to try again stops before its next request, which would go out
  // with the next account's token.
  for (auto& [id, counter] : ws.facts_generation) counter->fetch_add(1);
}

void clear_account_data(Workspace& ws) {
  begin_sign_in_generation(ws);
  ws.deliveries.clear();
  ws.deliveries_loaded = false;
  ws.deliveries_refused = false;
  ws.deliveries_failure.reset();
  ws.authorizations.clear();
  ws.authorizations_loaded = false;
  ws.authorizations_refused = false;
  ws.authorizations_failure.reset();
  ws.authorization_notice.reset();
  ws.authorization_busy = false;
  ws.facts_sent.clear();
  ws.facts_retry.clear();
  ws.grant_check.reset();
  ws.abandon_confirmation.reset();
  ws.created_delivery_waiting.reset();
  ws.created_delivery.reset();
  ws.created_deliveries.clear();
  ws.organization_filter.reset();
  for (SessionEntry& entry : ws.sessions) entry.organization.reset();
}

void apply_job_result(Workspace& ws, JobResult result) {
  const bool current = result.generation == ws.sign_in_generation;
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, JobResult::SignInStarted> ||
                      std::is_same_v<R, JobResult::CodeVerified>) {
          apply_sign_in_outcome(ws, r.outcome);
        } else if constexpr (std::is_same_v<R, JobResult::SignedOut>) {
          apply_signed_out(ws);
        } else if constexpr (std::is_same_v<R, JobResult::DeliveriesLoaded>) {
          if (!current) return;
          if (r.result) {
            apply_deliveries(ws, std::move(*r.result));
          } else {
            apply_list_failure(r.result.error(), ws.deliveries_loaded, ws.deliveries_refused,
                               ws.deliveries_failure);
          }
        } else if constexpr (std::is_same_v<R, JobResult::AuthorizationsLoaded>) {
          if (!current) return;
          if (r.result) {
            apply_authorizations(ws, std::move(*r.result));
          } else {
            apply_list_failure(r.result.error(), ws.authorizations_loaded,
                               ws.authorizations_refused, ws.authorizations_failure);
          }
        } else if (!current) {
          // Asked for before the last sign-in change: dropped whole (see the header).
        } else if constexpr (std::is_same_v<R, JobResult::GrantReceived>) {
          apply_grant(ws, r);
        } else if constexpr (std::is_same_v<R, JobResult::GrantChecked>) {
          apply_grant_check(ws, r);
        } else if constexpr (std::is_same_v<R, JobResult::UploadCreated>) {
          apply_upload_created(ws, r);
        } else if constexpr (std::is_same_v<R, JobResult::NoteSaved>) {
          apply_note_saved(ws, r);
        } else if constexpr (std::is_same_v<R, JobResult::DeliveryAbandoned>) {
          apply_abandoned(ws, r);
        } else if constexpr (std::is_same_v<R, JobResult::FactsSent>) {
          apply_facts_sent(ws, r);
        } else {
          apply_account_result(ws, std::move(r));
        }
      },
      result.value);
}

}  // namespace reelhaul
