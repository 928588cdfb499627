#include "workspace/poll.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "i18n/translate.h"
#include "text/state_texts.h"
#include "workspace/artwork_fetch.h"
#include "workspace/job_results.h"
#include "workspace/jobs.h"
#include "workspace/listed_records.h"
#include "workspace/session_files.h"
#include "workspace/status_file.h"
#include "workspace/upload_progress.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

void apply_check_failure(TransferController& c, DeliveryCheckFailure failure) {
  c.lock_file.reset();  // releases the session's lock
  c.options.reset();
  set_controller_notice(c, NoticeTone::Error,
                        connect_failure_text(static_cast<ConnectFailure>(failure)));
}

void apply_check_summary(TransferController& c, SessionSummary summary) {
  ++c.image_epoch;
  ++c.image_revision;
  c.logo_image.reset();
  c.poster_image.reset();
  c.poster_thumbnail.reset();
  c.distributor_logo_image.reset();
  c.notice.reset();
  const DeliveryStatus remote = summary.status;
  c.session = std::move(summary);
  if (c.options) {
    c.options->grant.reset();
    c.options->folder = read_session_folder(c.options->state);
    c.upload_started = session_started(c.options->state);
  }
  c.phase = c.upload_started ? TransferPhase::Paused : TransferPhase::Ready;
  c.status_line =
      translate_current(c.upload_started ? "session.found" : "session.destination_confirmed");
  apply_saved_status(c);
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, DeliveryStatus::Started> ||
                      std::is_same_v<S, DeliveryStatus::Verifying>) {
          if (!c.upload_started) {
            set_controller_notice(c, NoticeTone::Info,
                                  translate_current("session.already_started"));
          }
        } else if constexpr (std::is_same_v<S, DeliveryStatus::Received>) {
          apply_upload_event(c, TransferEvent::DeliveryReceived{});
        } else if constexpr (std::is_same_v<S, DeliveryStatus::Failed>) {
          apply_upload_event(c, TransferEvent::ValidationFailed{s.error, ValidationStage::Arrival});
        }
      },
      remote.value);
  start_image_fetch(c);
}

void apply_transfer_ended(TransferController& c, bool ok) {
  c.running = false;
  c.stop_requested = false;
  if (c.source_check_state == SourceCheckState::Running) {
    c.source_check_state = SourceCheckState::Interrupted;
  }
  if (c.arrival_check_state == ArrivalCheckState::Running) {
    c.arrival_check_state = ArrivalCheckState::Interrupted;
  }
  if (ok) return;
  if (c.authorization_unavailable) {
    c.phase = TransferPhase::Stopped;
    set_controller_notice(c, NoticeTone::Error, authorization_unavailable_text());
    return;
  }
  if (c.validation_failed) return;  // the refusal text stays
  c.phase = TransferPhase::Stopped;
  set_controller_notice(c, NoticeTone::Warning,
                        c.storage_refusal ? storage_refusal_text(*c.storage_refusal, false)
                                          : translate_current("progress.interrupted"));
}

void apply_update_checked(TransferController& c, const UpdateCheckOutcome& outcome) {
  c.update_checking = false;
  if (!outcome) {
    c.update_state = UpdateState::Unavailable;  // the earlier offer stays
  } else if (!*outcome) {
    c.update_offer.reset();
    c.update_state = UpdateState::Latest;
  } else {
    c.update_offer = **outcome;
    c.update_state = UpdateState::Available;
  }
}

void apply_artwork(TransferController& c, ControllerEvent::ArtworkFetched& art) {
  if (art.epoch != c.image_epoch || !c.session) return;  // for an earlier session
  ++c.image_revision;
  switch (art.image) {
    case ArtworkImage::RecipientLogo:
      c.logo_image = std::move(art.data_url);
      break;
    case ArtworkImage::Poster:
      c.poster_image = std::move(art.data_url);
      c.poster_thumbnail = std::move(art.thumbnail);
      break;
    case ArtworkImage::DistributorLogo:
      c.distributor_logo_image = std::move(art.data_url);
      break;
  }
}

// Step 2 of the poll.
bool report_vault_failure(Workspace& ws) {
  const auto failure = ws.account->take_vault_failure();
  if (failure) ws.list_notice = Notice{NoticeTone::Warning, api_error_text(*failure)};
  return failure.has_value();
}

// Step 3: the account client lost its sign-in while a signed-in screen is shown.
bool handle_session_expiry(Workspace& ws) {
  if (signed_in(ws) || ws.screen.is(ScreenKind::SignIn)) return false;
  ws.screen = WorkspaceScreen::sign_in();
  ws.remove_confirmation.reset();
  ws.language = system_language();
  set_current_language(ws.language);
  if (!ws.sign_in_busy && !ws.sign_in_error) {
    ws.sign_in_error = translate_current("error.session_expired");
  }
  // A delivery being opened opens again once the same account has signed in again. Its grant's
  // answer cannot say so: it belongs to the sign-in that ended and is dropped, and the loss may
  // show here (through another request) before that answer comes.
  if (ws.opening_delivery) {
    ws.pending_delivery = *ws.opening_delivery;
    ws.pending_delivery_owner = account_email(ws);
  }
  // Whoever signs in next may be someone else: nothing under way for this account goes on.
  begin_sign_in_generation(ws);
  return true;
}

// A front controller that opened a delivery under an earlier sign-in keeps running until its
// saved-delivery check ends; then it is dropped unfiled, whatever the check found. Dropping it
// closes its lock file; its worker released the activity guard before it posted.
bool drop_stale_front(Workspace& ws) {
  const std::optional<std::uint64_t>& opened_under = ws.front.sign_in_generation;
  if (!opened_under || *opened_under == ws.sign_in_generation || ws.front.busy()) return false;
  ws.front = new_front_controller(ws);
  return true;
}

// Step 5: moves a front controller whose saved-delivery check succeeded into the list. True
// when the step ran.
bool file_front_controller(Workspace& ws) {
  if (!ws.front.session) return false;
  TransferController opened = std::exchange(ws.front, new_front_controller(ws));
  const std::string id = opened.options ? session_id_of(opened.options->state) : std::string();
  std::optional<SavedStatus> status = build_saved_status(opened);
  // Without an id or a status, or for a session already listed, the controller is dropped,
  // which closes its lock file.
  if (id.empty() || !status || find_session(ws, id) != nullptr) return true;

  std::optional<OrganizationRef> organization;
  if (const Delivery* d = find_listed(std::as_const(ws.deliveries), id)) {
    organization = d->organization;
  }
  ws.sessions.insert(ws.sessions.begin(), SessionEntry{std::move(opened), id, std::move(*status),
                                                       std::move(organization)});
  ws.created_deliveries.insert(id);

  if (ws.opening_delivery != id) return true;
  ws.opening_delivery.reset();
  ws.list_notice.reset();
  if (ws.created_delivery == id) {
    ws.created_delivery.reset();
    ws.screen = WorkspaceScreen::transfer(id);
  } else if (!ws.created_delivery_waiting &&
             (ws.screen.is(ScreenKind::List) || ws.screen.is(ScreenKind::Authorization))) {
    ws.screen = WorkspaceScreen::transfer(id);
  }
  return true;
}

// Step 6: the grant answered but the front controller holds no session: the opening failed,
// and the controller's notice says why.
bool settle_failed_opening(Workspace& ws) {
  TransferController& front = ws.front;
  if (!ws.opening_delivery || ws.opening || front.busy() || front.options) return false;
  if (ws.created_delivery == ws.opening_delivery) ws.created_delivery.reset();
  ws.opening_delivery.reset();
  ws.list_notice = std::exchange(front.notice, std::nullopt);
  return true;
}

// Step 7.
bool open_waiting_delivery(Workspace& ws) {
  if (ws.opening_delivery || ws.front.busy() || ws.front.session || !ws.created_delivery_waiting) {
    return false;
  }
  std::string id = *std::exchange(ws.created_delivery_waiting, std::nullopt);
  ws.created_delivery = id;
  ws.open_delivery(id);
  return true;
}

// Step 8: sends the facts of every session of a delivery created from an authorization
// whose facts changed since they were last handed to a sender.
void send_changed_facts(Workspace& ws) {
  if (!signed_in(ws)) return;
  std::vector<std::pair<std::string, DcpFacts>> due;
  bool synced = false;
  for (const SessionEntry& entry : ws.sessions) {
    const TransferController& c = entry.controller;
    // The cheap tests first: most entries stop here.
    if (!c.session || c.facts == DcpFacts{}) continue;
    const auto sent = ws.facts_sent.find(entry.id);
    if (sent != ws.facts_sent.end() && sent->second == c.facts) continue;
    if (!synced) {
      ws.delivery_index.sync(ws.deliveries);
      synced = true;
    }
    const Delivery* d = ws.delivery_index.find(ws.deliveries, entry.id);
    if (d == nullptr || !d->authorization_id) continue;
    due.emplace_back(entry.id, c.facts);
  }
  for (auto& [id, facts] : due) {
    ws.facts_sent[id] = facts;
    ws.facts_retry.erase(id);
    auto& counter = ws.facts_generation[id];
    if (!counter) counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::uint64_t expected = counter->fetch_add(1) + 1;
    start_send_dcp_facts_job(ws, id, std::move(facts), counter, expected);
  }
}

// Whether applying `event` to `c` can change only figures: a part's progress while the upload
// is already sending, or a hash's progress while the source check already runs, with no
// network wait, storage refusal or cloud download whose end would change a state text.
bool may_change_only_figures(const TransferController& c, const ControllerEvent& event) {
  const auto* upload = event.get<ControllerEvent::Upload>();
  if (upload == nullptr || c.network_issue || c.storage_refusal || c.cloud_download_path) {
    return false;
  }
  if (std::holds_alternative<TransferEvent::Progress>(upload->event.value)) {
    return c.phase == TransferPhase::Uploading;
  }
  if (std::holds_alternative<TransferEvent::HashProgress>(upload->event.value)) {
    return c.phase == TransferPhase::Checking &&
           c.source_check_state == SourceCheckState::Running;
  }
  return false;
}

}  // namespace

void apply_controller_event(TransferController& c, ControllerEvent event) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ControllerEvent::SavedDeliveryChecked>) {
          c.running = false;
          if (e.outcome) {
            apply_check_summary(c, std::move(*e.outcome));
          } else {
            apply_check_failure(c, e.outcome.error());
          }
        } else if constexpr (std::is_same_v<E, ControllerEvent::Upload>) {
          if (!std::holds_alternative<TransferEvent::NetworkWaiting>(e.event.value)) {
            c.network_issue.reset();
          }
          if (!std::holds_alternative<TransferEvent::StorageRefused>(e.event.value)) {
            c.storage_refusal.reset();
          }
          apply_upload_event(c, std::move(e.event));
        } else if constexpr (std::is_same_v<E, ControllerEvent::TransferEnded>) {
          apply_transfer_ended(c, e.ok);
        } else if constexpr (std::is_same_v<E, ControllerEvent::AuthorizationUnavailable>) {
          c.authorization_unavailable = true;
        } else if constexpr (std::is_same_v<E, ControllerEvent::UpdateChecked>) {
          apply_update_checked(c, e.outcome);
        } else if constexpr (std::is_same_v<E, ControllerEvent::ArtworkFetched>) {
          apply_artwork(c, e);
        }
      },
      event.value);
  save_status_if_changed(c);
}

PollChanges drain_controller_events(TransferController& controller) {
  PollChanges changes = PollChanges::None;
  while (auto event = controller.events.receiver.try_receive()) {
    bool figures = may_change_only_figures(controller, *event);
    // The first hash progress of a check replaces the check's opening line: a state text.
    const std::string line = figures ? controller.status_line : std::string();
    const bool hashing = figures && std::holds_alternative<TransferEvent::HashProgress>(
                                        event->get<ControllerEvent::Upload>()->event.value);
    apply_controller_event(controller, std::move(*event));
    if (hashing && controller.status_line != line) figures = false;
    changes = std::max(changes, figures ? PollChanges::Figures : PollChanges::Other);
  }
  return changes;
}

PollChanges poll_workspace(Workspace& ws) {
  PollChanges changes = PollChanges::None;
  // A result posted while this loop runs is applied in this same poll.
  while (auto result = ws.jobs.receiver.try_receive()) {
    apply_job_result(ws, std::move(*result));
    changes = PollChanges::Other;
  }
  if (report_vault_failure(ws)) changes = PollChanges::Other;
  if (handle_session_expiry(ws)) changes = PollChanges::Other;
  for (SessionEntry& entry : ws.sessions) {
    changes = std::max(changes, drain_controller_events(entry.controller));
  }
  changes = std::max(changes, drain_controller_events(ws.front));
  bool settled = drop_stale_front(ws);
  if (file_front_controller(ws)) {
    settled = true;
  } else {
    settled |= settle_failed_opening(ws);
  }
  settled |= open_waiting_delivery(ws);
  if (settled) changes = PollChanges::Other;
  send_changed_facts(ws);
  return changes;
}

}  // namespace reelhaul
