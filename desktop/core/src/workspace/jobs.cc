/*
 * Runs the workspace's account requests off its thread and hands each answer back as a JobResult.
 * Each run_ body makes AccountClient calls and wraps the answer in its variant. Each start_
 * starter gives launch a job name, its arguments, that body, and a failed result to use if the job
 * cannot run. launch takes a JobContext at start, runs the body on a detached thread and posts its
 * result stamped with that context's generation, waking the poll. Without an account client or a
 * thread, it applies the failed result at once on the caller's thread.
 */
#include "workspace/jobs.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/unicode.h"
#include "workspace/job_results.h"
#include "workspace/worker_thread.h"
#include "workspace/workspace.h"

namespace reelhaul {
namespace {

// A list refused for its size is not shown (the list screen or the Account screen says so);
// the log says why.
void log_list_refusal(std::string_view list, const ApiError& error, ReplySize size) {
  // Only a failure for which list_refusal_reason gives a reason is logged; any other failure
  // leaves no log line.
  const std::string reason = list_refusal_reason(error, size);
  if (reason.empty()) return;
  // %.*s prints exactly list.size() bytes, because a string_view need not end in a null byte.
  std::fprintf(stderr, "Reelhaul: the list of %.*s is not shown: %s\n",
               static_cast<int>(list.size()), list.data(), reason.c_str());
  // Flushed at once, whatever buffering stderr has been given.
  std::fflush(stderr);
}

// What a profile lists.
constexpr std::string_view kProfileLists = "organizations and invitations";

using Kind = ApiError::Kind;

// While set, launch and start_sign_out_job only append the job's name and arguments here and run
// nothing. It is set and cleared by record_job_starts_for_testing and is not owned.
std::vector<StartedJob>* job_recorder = nullptr;

// The shape of a success of an account-screen change: the catalog key of its notice.
JobResult account_changed(const ApiStatus& outcome, std::string key) {
  // A failure keeps the service's error. The key is used only on success, and invitation stays
  // false, so the notice names the change that was made.
  if (!outcome) return JobResult::AccountChanged{std::unexpected(outcome.error())};
  return JobResult::AccountChanged{std::move(key)};
}

// A workspace clock, when one is set, replaces the real one, so the facts retry waits go through
// it.
std::shared_ptr<Clock> clock_of(const Workspace& workspace) {
  return workspace.clock ? workspace.clock : real_clock();
}

// Starts `work` on a job thread; see the header for the not-started path.
void launch(Workspace& workspace, std::string_view name, std::vector<std::string> args,
            std::function<JobResult(AccountClient&)> work, JobResult not_started) {
  // The recorder short-circuits everything: no context is taken and no result, not even the failed
  // one, is applied.
  if (job_recorder != nullptr) {
    job_recorder->push_back(StartedJob{std::string(name), std::move(args)});
    return;
  }
  // Taken now, so the job carries the generation current at its start, and its result is judged
  // against that generation when applied.
  JobContext job = job_context(workspace);
  // Without an account client nothing can be asked. The prepared failure is applied at once with
  // the current generation, so it is not dropped as late.
  if (!job.account) {
    not_started.generation = job.generation;
    apply_job_result(workspace, std::move(not_started));
    return;
  }
  // The lambda owns the moved context and body. The thread is detached, so the job outlives this
  // call and reports only through the job channel.
  const bool started =
      start_detached("job", [job = std::move(job), work = std::move(work)]() mutable {
        // post_job_result stamps the generation, sends, and calls the notifier only when the
        // channel took the result.
        post_job_result(job, work(*job.account));
      });
  // The thread could not start. The failure gets the workspace's generation, unchanged since
  // job_context, so apply_job_result treats it as current and shows it.
  if (!started) {
    not_started.generation = workspace.sign_in_generation;
    apply_job_result(workspace, std::move(not_started));
  }
}

// The one error that every starter's failed result carries, whatever the job.
ApiError not_started() {
  return job_not_started_error();
}

}  // namespace

// Copies what a thread needs off the workspace: the channel's sender, the account client, the
// wake-up callback, and the generation at this moment.
JobContext job_context(const Workspace& workspace) {
  return JobContext{workspace.jobs.sender, workspace.account, workspace.notifier,
                    workspace.sign_in_generation};
}

// Stamping here, rather than in each body, keeps the generation of the start however long the
// request took. The notifier runs after the send, so the poll it wakes finds the result queued.
bool post_job_result(const JobContext& job, JobResult result) {
  result.generation = job.generation;
  if (!job.jobs.send(std::move(result))) return false;
  job.notifier();
  return true;
}

// Status 0 is no real HTTP status, so this error cannot be confused with an answer from the
// service.
ApiError job_not_started_error() {
  return ApiError::http("job_not_started", 0);
}

// A permanent failure is one that sending the same facts again would not change.
// run_send_dcp_facts stops retrying on it, and apply_facts_sent queues no retry. For example, Http
// 404 is permanent, while Http 503 or Network falls to default and is not.
bool is_permanent_facts_failure(const ApiError& error) {
  switch (error.kind) {
    case Kind::InvalidEmail:
    case Kind::CodeExpired:
    case Kind::AccountDisabled:
    case Kind::NoAccess:
    case Kind::DeliveryUnavailable:
    case Kind::AuthorizationUnavailable:
      return true;
    case Kind::Http:
      return error.status == 403 || error.status == 404 || error.status == 409 ||
             error.status == 410 || error.status == 422;
    default:
      return false;
  }
}

// --- Bodies ---------------------------------------------------------------------------------

JobResult run_sign_in(AccountClient& account, std::string_view email, Language language) {
  // Success only means a code was asked for. apply_sign_in_outcome then finds nobody signed in yet
  // and stops there.
  return JobResult::SignInStarted{account.start_sign_in(email, language)};
}

// On success, apply_sign_in_outcome clears the earlier account's data, which also raises the
// sign-in generation.
JobResult run_verify_code(AccountClient& account, std::string_view code) {
  return JobResult::CodeVerified{account.verify_pending_code(code)};
}

JobResult run_verify_link(AccountClient& account, std::string_view attempt_id,
                          std::string_view code) {
  // A link for an attempt that is no longer the pending one applies nothing and still counts
  // as a success: only a failure is reported.
  const ApiResult<bool> applied = account.verify_code_for_attempt(attempt_id, code);
  if (!applied) return JobResult::CodeVerified{std::unexpected(applied.error())};
  return JobResult::CodeVerified{ApiStatus{}};
}

JobResult run_sign_out(AccountClient& account) {
  // Whatever log_out does, SignedOut is posted and the workspace then forgets the account.
  account.log_out();
  return JobResult::SignedOut{};
}

JobResult run_load_profile(AccountClient& account) {
  auto profile = account.fetch_me();
  // Roster is the size class passed for profile and members replies; the two lists below pass
  // List.
  if (!profile) log_list_refusal(kProfileLists, profile.error(), ReplySize::Roster);
  // The same request as run_load_account_profile; only the variant differs, so
  // apply_account_result can treat the two apart.
  return JobResult::ProfileLoaded{std::move(profile)};
}

JobResult run_load_deliveries(AccountClient& account) {
  auto list = account.list_deliveries();
  if (!list) log_list_refusal("deliveries", list.error(), ReplySize::List);
  return JobResult::DeliveriesLoaded{std::move(list)};
}

JobResult run_load_authorizations(AccountClient& account) {
  auto list = account.list_authorizations();
  if (!list) log_list_refusal("authorizations", list.error(), ReplySize::List);
  return JobResult::AuthorizationsLoaded{std::move(list)};
}

JobResult run_load_account_profile(AccountClient& account) {
  auto profile = account.fetch_me();
  if (!profile) log_list_refusal(kProfileLists, profile.error(), ReplySize::Roster);
  return JobResult::AccountProfileLoaded{std::move(profile)};
}

JobResult run_load_members(AccountClient& account, std::string_view organization_id) {
  auto members = account.list_members(organization_id);
  if (!members) log_list_refusal("members and invitations", members.error(), ReplySize::Roster);
  return JobResult::MembersLoaded{std::string(organization_id), std::move(members)};
}

JobResult run_request_grant(AccountClient& account, std::string_view delivery_id) {
  return JobResult::GrantReceived{std::string(delivery_id), account.fetch_grant(delivery_id)};
}

JobResult run_check_grant(AccountClient& account, std::string_view delivery_id) {
  // Only whether a grant could be had matters; the grant itself is dropped.
  const ApiResult<Grant> grant = account.fetch_grant(delivery_id);
  // A default ApiStatus is a success, replaced by the grant's error when none could be had.
  ApiStatus outcome;
  if (!grant) outcome = std::unexpected(grant.error());
  return JobResult::GrantChecked{std::string(delivery_id), std::move(outcome)};
}

JobResult run_new_upload(AccountClient& account, std::string_view authorization_id,
                         std::string_view note) {
  return JobResult::UploadCreated{account.create_delivery(authorization_id, std::string(note))};
}

JobResult run_save_note(AccountClient& account, std::string_view delivery_id,
                        std::string_view note) {
  // The note travels back with the outcome. apply_note_saved stores it on the listed delivery, and
  // an empty note clears it there.
  return JobResult::NoteSaved{std::string(delivery_id), std::string(note),
                              account.update_delivery_note(delivery_id, note)};
}

JobResult run_abandon_delivery(AccountClient& account, std::string_view delivery_id) {
  // On success, apply_abandoned marks the delivery abandoned and stops or removes its transfer. On
  // NodeUnavailable it marks the delivery abandoning.
  return JobResult::DeliveryAbandoned{std::string(delivery_id),
                                      account.abandon_delivery(delivery_id)};
}

JobResult run_move_delivery(AccountClient& account, std::string_view delivery_id,
                            std::string_view organization_id) {
  return JobResult::DeliveryMoved{account.move_delivery(delivery_id, organization_id)};
}

JobResult run_move_authorization(AccountClient& account, std::string_view authorization_id,
                                 std::string_view organization_id) {
  return JobResult::AuthorizationMoved{
      account.move_authorization(authorization_id, organization_id)};
}

JobResult run_save_language(AccountClient& account, Language language) {
  return JobResult::LanguageSaved{account.update_locale(language), language};
}

JobResult run_rename_account(AccountClient& account, std::string_view name) {
  // An empty name is a clearing with its own notice key: renaming to "" gives
  // account.name_cleared.
  return account_changed(account.rename_account(name),
                         name.empty() ? "account.name_cleared" : "account.name_saved");
}

JobResult run_create_organization(AccountClient& account, std::string_view name) {
  return account_changed(account.create_organization(name), "account.organization_created");
}

JobResult run_rename_organization(AccountClient& account, std::string_view organization_id,
                                  std::string_view name) {
  return account_changed(account.rename_organization(organization_id, name),
                         "account.organization_renamed");
}

JobResult run_invite_member(AccountClient& account, std::string_view organization_id,
                            std::string_view email, std::string_view role) {
  const ApiStatus outcome = account.invite_member(organization_id, email, role);
  if (!outcome) {
    return JobResult::AccountChanged{std::unexpected(outcome.error()), true};
  }
  return JobResult::AccountChanged{to_lower(trim_white_space(email)), true};
}

JobResult run_change_role(AccountClient& account, std::string_view organization_id,
                          std::string_view account_id, std::string_view role) {
  return account_changed(account.change_member_role(organization_id, account_id, role),
                         "account.role_changed");
}

JobResult run_remove_member(AccountClient& account, std::string_view organization_id,
                            std::string_view account_id) {
  return account_changed(account.remove_member(organization_id, account_id),
                         "account.member_removed");
}

JobResult run_revoke_invitation(AccountClient& account, std::string_view organization_id,
                                std::string_view invitation_id) {
  return account_changed(account.revoke_invitation(organization_id, invitation_id),
                         "account.invitation_revoked");
}

JobResult run_leave_organization(AccountClient& account, std::string_view organization_id) {
  return account_changed(account.leave_organization(organization_id), "account.left");
}

JobResult run_accept_invitation(AccountClient& account, std::string_view invitation_id) {
  return account_changed(account.accept_invitation(invitation_id), "account.joined");
}

JobResult run_send_dcp_facts(AccountClient& account, Clock& clock, std::string delivery_id,
                             DcpFacts facts, const std::vector<std::chrono::milliseconds>& delays,
                             const std::atomic<std::uint64_t>& generation, std::uint64_t expected) {
  // Sends once, then once more after each delay in turn while the send fails with a passing error;
  // for example, delays {1 s, 4 s} allow at most three sends. The last outcome is what gets
  // posted.
  ApiStatus outcome = account.send_dcp_facts(delivery_id, facts);
  for (const auto delay : delays) {
    if (outcome) break;
    const ApiError& error = outcome.error();
    // A permanent failure or a lost sign-in ends the retries, because another send would fail the
    // same way.
    if (is_permanent_facts_failure(error) || error.kind == Kind::SessionExpired) break;
    clock.sleep_for(delay);
    // Checked after the wait, so a sign-in change during the sleep stops the next send, which
    // would otherwise carry the next account's token.
    if (generation.load() != expected) break;
    outcome = account.send_dcp_facts(delivery_id, facts);
  }
  // The facts go back with the outcome so apply_facts_sent can compare them with the facts
  // recorded for the delivery.
  return JobResult::FactsSent{std::move(delivery_id), std::move(facts), std::move(outcome)};
}

// --- Starters -------------------------------------------------------------------------------

void start_sign_in_job(Workspace& workspace, std::string email, Language language) {
  // The email and the language code are the recorded arguments; the lambda keeps its own copies
  // for the thread.
  launch(
      workspace, "run_sign_in", {email, std::string(language_code(language))},
      [email, language](AccountClient& a) { return run_sign_in(a, email, language); },
      JobResult::SignInStarted{std::unexpected(not_started())});
}

void start_verify_code_job(Workspace& workspace, std::string code) {
  launch(
      workspace, "run_verify_code", {code},
      [code](AccountClient& a) { return run_verify_code(a, code); },
      JobResult::CodeVerified{std::unexpected(not_started())});
}

void start_verify_link_job(Workspace& workspace, std::string attempt_id, std::string code) {
  launch(
      workspace, "run_verify_link", {attempt_id, code},
      [attempt_id, code](AccountClient& a) { return run_verify_link(a, attempt_id, code); },
      JobResult::CodeVerified{std::unexpected(not_started())});
}

void start_sign_out_job(Workspace& workspace) {
  // Sign-out does not go through launch, because its failure path must still sign out rather than
  // report an error.
  if (job_recorder != nullptr) {
    job_recorder->push_back(StartedJob{"run_sign_out", {}});
    return;
  }
  JobContext job = job_context(workspace);
  if (job.account &&
      start_detached("job", [job]() { post_job_result(job, run_sign_out(*job.account)); })) {
    return;
  }
  // Without a thread the logout request cannot be made; the credentials are still dropped
  // here, so that the sign-out the user asked for happens.
  if (workspace.account) workspace.account->clear_credentials();
  // Applied with the current generation. SignedOut is one of the results that applies whatever its
  // generation anyway.
  JobResult signed_out = JobResult::SignedOut{};
  signed_out.generation = workspace.sign_in_generation;
  apply_job_result(workspace, std::move(signed_out));
}

void start_load_profile_job(Workspace& workspace) {
  launch(
      workspace, "run_load_profile", {}, [](AccountClient& a) { return run_load_profile(a); },
      JobResult::ProfileLoaded{std::unexpected(not_started())});
}

void start_load_deliveries_job(Workspace& workspace) {
  launch(
      workspace, "run_load_deliveries", {}, [](AccountClient& a) { return run_load_deliveries(a); },
      JobResult::DeliveriesLoaded{std::unexpected(not_started())});
}

void start_load_authorizations_job(Workspace& workspace) {
  launch(
      workspace, "run_load_authorizations", {},
      [](AccountClient& a) { return run_load_authorizations(a); },
      JobResult::AuthorizationsLoaded{std::unexpected(not_started())});
}

void start_load_account_profile_job(Workspace& workspace) {
  launch(
      workspace, "run_load_account_profile", {},
      [](AccountClient& a) { return run_load_account_profile(a); },
      JobResult::AccountProfileLoaded{std::unexpected(not_started())});
}

void start_load_members_job(Workspace& workspace, std::string organization_id) {
  // The organization id goes into the failed result too, so even a failure names the organization
  // asked for.
  launch(
      workspace, "run_load_members", {organization_id},
      [organization_id](AccountClient& a) { return run_load_members(a, organization_id); },
      JobResult::MembersLoaded{organization_id, std::unexpected(not_started())});
}

void start_request_grant_job(Workspace& workspace, std::string delivery_id) {
  // The delivery id in the failed result lets apply_grant match it against opening_delivery and
  // end the opening with an error notice.
  launch(
      workspace, "run_request_grant", {delivery_id},
      [delivery_id](AccountClient& a) { return run_request_grant(a, delivery_id); },
      JobResult::GrantReceived{delivery_id, std::unexpected(not_started())});
}

void start_grant_check_job(Workspace& workspace, std::string_view id) {
  // Copied first, because the lambda and the failed result both outlive the caller's view.
  std::string delivery_id(id);
  launch(
      workspace, "run_check_grant", {delivery_id},
      [delivery_id](AccountClient& a) { return run_check_grant(a, delivery_id); },
      JobResult::GrantChecked{delivery_id, std::unexpected(not_started())});
}

// Three separate jobs on separate threads, so the profile and the two lists may arrive in any
// order.
void start_refresh_jobs(Workspace& workspace) {
  start_load_profile_job(workspace);
  start_load_deliveries_job(workspace);
  start_load_authorizations_job(workspace);
}

void start_new_upload_job(Workspace& workspace, std::string authorization_id, std::string note) {
  // On success, apply_upload_created adds the new delivery and opens it, or leaves it waiting
  // while another opening or the front controller is busy.
  launch(
      workspace, "run_new_upload", {authorization_id, note},
      [authorization_id, note](AccountClient& a) {
        return run_new_upload(a, authorization_id, note);
      },
      JobResult::UploadCreated{std::unexpected(not_started())});
}

void start_save_note_job(Workspace& workspace, std::string delivery_id, std::string note) {
  // The note also travels in the failed result, though apply_note_saved then only shows the error.
  launch(
      workspace, "run_save_note", {delivery_id, note},
      [delivery_id, note](AccountClient& a) { return run_save_note(a, delivery_id, note); },
      JobResult::NoteSaved{delivery_id, note, std::unexpected(not_started())});
}

void start_abandon_delivery_job(Workspace& workspace, std::string delivery_id) {
  launch(
      workspace, "run_abandon_delivery", {delivery_id},
      [delivery_id](AccountClient& a) { return run_abandon_delivery(a, delivery_id); },
      JobResult::DeliveryAbandoned{delivery_id, std::unexpected(not_started())});
}

void start_move_delivery_job(Workspace& workspace, std::string delivery_id,
                             std::string organization_id) {
  launch(
      workspace, "run_move_delivery", {delivery_id, organization_id},
      [delivery_id, organization_id](AccountClient& a) {
        return run_move_delivery(a, delivery_id, organization_id);
      },
      JobResult::DeliveryMoved{std::unexpected(not_started())});
}

void start_move_authorization_job(Workspace& workspace, std::string authorization_id,
                                  std::string organization_id) {
  launch(
      workspace, "run_move_authorization", {authorization_id, organization_id},
      [authorization_id, organization_id](AccountClient& a) {
        return run_move_authorization(a, authorization_id, organization_id);
      },
      JobResult::AuthorizationMoved{std::unexpected(not_started())});
}

void start_save_language_job(Workspace& workspace, Language language) {
  // The language goes into the failed result as well, alongside the error.
  launch(
      workspace, "run_save_language", {std::string(language_code(language))},
      [language](AccountClient& a) { return run_save_language(a, language); },
      JobResult::LanguageSaved{std::unexpected(not_started()), language});
}

void start_rename_account_job(Workspace& workspace, std::string name) {
  launch(
      workspace, "run_rename_account", {name},
      [name](AccountClient& a) { return run_rename_account(a, name); },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_create_organization_job(Workspace& workspace, std::string name) {
  launch(
      workspace, "run_create_organization", {name},
      [name](AccountClient& a) { return run_create_organization(a, name); },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_rename_organization_job(Workspace& workspace, std::string organization_id,
                                   std::string name) {
  launch(
      workspace, "run_rename_organization", {organization_id, name},
      [organization_id, name](AccountClient& a) {
        return run_rename_organization(a, organization_id, name);
      },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_invite_member_job(Workspace& workspace, std::string organization_id, std::string email,
                             std::string role) {
  // invitation is true in the failed result too, so even this failure reads as an invitation's.
  launch(
      workspace, "run_invite_member", {organization_id, email, role},
      [organization_id, email, role](AccountClient& a) {
        return run_invite_member(a, organization_id, email, role);
      },
      JobResult::AccountChanged{std::unexpected(not_started()), true});
}

void start_change_role_job(Workspace& workspace, std::string organization_id,
                           std::string account_id, std::string role) {
  launch(
      workspace, "run_change_role", {organization_id, account_id, role},
      [organization_id, account_id, role](AccountClient& a) {
        return run_change_role(a, organization_id, account_id, role);
      },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_remove_member_job(Workspace& workspace, std::string organization_id,
                             std::string account_id) {
  launch(
      workspace, "run_remove_member", {organization_id, account_id},
      [organization_id, account_id](AccountClient& a) {
        return run_remove_member(a, organization_id, account_id);
      },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_revoke_invitation_job(Workspace& workspace, std::string organization_id,
                                 std::string invitation_id) {
  launch(
      workspace, "run_revoke_invitation", {organization_id, invitation_id},
      [organization_id, invitation_id](AccountClient& a) {
        return run_revoke_invitation(a, organization_id, invitation_id);
      },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_leave_organization_job(Workspace& workspace, std::string organization_id) {
  launch(
      workspace, "run_leave_organization", {organization_id},
      [organization_id](AccountClient& a) { return run_leave_organization(a, organization_id); },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

void start_accept_invitation_job(Workspace& workspace, std::string invitation_id) {
  launch(
      workspace, "run_accept_invitation", {invitation_id},
      [invitation_id](AccountClient& a) { return run_accept_invitation(a, invitation_id); },
      JobResult::AccountChanged{std::unexpected(not_started())});
}

// expected is the value the delivery's counter had when this send was asked for.
// begin_sign_in_generation raises every counter, which ends the retries at their next check.
void start_send_dcp_facts_job(Workspace& workspace, std::string delivery_id, DcpFacts facts,
                              std::shared_ptr<std::atomic<std::uint64_t>> generation,
                              std::uint64_t expected) {
  // The retry delays are copied now, and the clock is held by a shared pointer for as long as the
  // job runs.
  launch(
      workspace, "run_send_dcp_facts", {delivery_id, std::to_string(expected)},
      [delivery_id, facts, delays = workspace.facts_retry_delays, generation, expected,
       clock = clock_of(workspace)](AccountClient& a) {
        return run_send_dcp_facts(a, *clock, delivery_id, facts, delays, *generation, expected);
      },
      JobResult::FactsSent{delivery_id, facts, std::unexpected(not_started())});
}

// Passing nullptr ends the recording, and later starts run normally again.
void record_job_starts_for_testing(std::vector<StartedJob>* recorder) {
  job_recorder = recorder;
}

}  // namespace reelhaul
