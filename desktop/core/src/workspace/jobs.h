// Background jobs: every account-service request of the workspace runs on a detached thread of
// its own. A job owns clones of what it needs (the job channel's sending end, the account
// client, the notifier, its arguments), makes its request, and posts exactly one JobResult on
// the job channel (waiting while 64 are queued), then calls the notifier. Nothing waits for a
// job and nothing cancels it; a result whose channel has no receiver any more is dropped.
//
// Starters (`start_*`) run on the main or publisher thread under the Host lock: they copy the
// arguments and start the thread, and never wait for the network. When no thread can be
// created the job's result would never come, and a busy flag raised by its starter would stay
// raised; the starter then applies at once, on its own thread, the result the job posts for a
// failure, with `job_not_started_error()` (an HTTP kind, never a network kind: a network
// failure of a grant check would start the upload). The starter cannot post instead: it holds
// the Host lock, and with a full channel the post would wait for a poll that needs that lock.
//
// Bodies (`run_*`) run on the job thread: one request through the account client, shaped
// into the job's JobResult. They are plain functions so that a test can run one against the
// fake central service without a thread.
//
// Every job carries the sign-in generation it started under (job_results.h says which
// results of an older generation are dropped).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_client.h"
#include "account/api_error.h"
#include "i18n/language.h"
#include "lib/clock.h"
#include "lib/transfer_contract.h"
#include "workspace/channel.h"
#include "workspace/job_result.h"
#include "workspace/notifier.h"

namespace reelhaul {

struct Workspace;

// What every job owns.
struct JobContext {
  Sender<JobResult> jobs;
  std::shared_ptr<AccountClient> account;
  Notifier notifier;
  std::uint64_t generation = 0;
};

// Clones of the workspace's job sender, account client and notifier, with its current
// sign-in generation.
JobContext job_context(const Workspace& workspace);

// Stamps the result with the context's generation, sends it (waiting while the channel is
// full) and, when it was delivered, calls the notifier once. False when the receiver is gone.
bool post_job_result(const JobContext& job, JobResult result);

// The error a job's result carries when its thread could not be created.
ApiError job_not_started_error();

// The error kinds after which sending facts again cannot help.
bool is_permanent_facts_failure(const ApiError& error);

// Job bodies: one request each, shaped into the job's result.
JobResult run_sign_in(AccountClient& account, std::string_view email, Language language);
JobResult run_verify_code(AccountClient& account, std::string_view code);
JobResult run_verify_link(AccountClient& account, std::string_view attempt_id,
                          std::string_view code);
JobResult run_sign_out(AccountClient& account);
JobResult run_load_profile(AccountClient& account);
JobResult run_load_deliveries(AccountClient& account);
JobResult run_load_authorizations(AccountClient& account);
JobResult run_load_account_profile(AccountClient& account);
JobResult run_load_members(AccountClient& account, std::string_view organization_id);
JobResult run_request_grant(AccountClient& account, std::string_view delivery_id);
JobResult run_check_grant(AccountClient& account, std::string_view delivery_id);
JobResult run_new_upload(AccountClient& account, std::string_view authorization_id,
                         std::string_view note);
JobResult run_save_note(AccountClient& account, std::string_view delivery_id,
                        std::string_view note);
JobResult run_abandon_delivery(AccountClient& account, std::string_view delivery_id);
JobResult run_move_delivery(AccountClient& account, std::string_view delivery_id,
                            std::string_view organization_id);
JobResult run_move_authorization(AccountClient& account, std::string_view authorization_id,
                                 std::string_view organization_id);
JobResult run_save_language(AccountClient& account, Language language);
JobResult run_rename_account(AccountClient& account, std::string_view name);
JobResult run_create_organization(AccountClient& account, std::string_view name);
JobResult run_rename_organization(AccountClient& account, std::string_view organization_id,
                                  std::string_view name);
JobResult run_invite_member(AccountClient& account, std::string_view organization_id,
                            std::string_view email, std::string_view role);
JobResult run_change_role(AccountClient& account, std::string_view organization_id,
                          std::string_view account_id, std::string_view role);
JobResult run_remove_member(AccountClient& account, std::string_view organization_id,
                            std::string_view account_id);
JobResult run_revoke_invitation(AccountClient& account, std::string_view organization_id,
                                std::string_view invitation_id);
JobResult run_leave_organization(AccountClient& account, std::string_view organization_id);
JobResult run_accept_invitation(AccountClient& account, std::string_view invitation_id);

// The facts sender: sends the facts, and while the last attempt failed for a passing reason
// sleeps each delay in turn on `clock` and tries again, unless the delivery's generation
// counter has moved past `expected` (a newer send replaced this one). At most one request more
// than there are delays. Gives FactsSent with the last outcome.
JobResult run_send_dcp_facts(AccountClient& account, Clock& clock, std::string delivery_id,
                             DcpFacts facts, const std::vector<std::chrono::milliseconds>& delays,
                             const std::atomic<std::uint64_t>& generation, std::uint64_t expected);

// Starters (Host lock held).
void start_sign_in_job(Workspace& workspace, std::string email, Language language);
void start_verify_code_job(Workspace& workspace, std::string code);
void start_verify_link_job(Workspace& workspace, std::string attempt_id, std::string code);
void start_sign_out_job(Workspace& workspace);
void start_load_profile_job(Workspace& workspace);
void start_load_deliveries_job(Workspace& workspace);
void start_load_authorizations_job(Workspace& workspace);
void start_load_account_profile_job(Workspace& workspace);
void start_load_members_job(Workspace& workspace, std::string organization_id);
void start_request_grant_job(Workspace& workspace, std::string delivery_id);
void start_new_upload_job(Workspace& workspace, std::string authorization_id, std::string note);
void start_save_note_job(Workspace& workspace, std::string delivery_id, std::string note);
void start_abandon_delivery_job(Workspace& workspace, std::string delivery_id);
void start_move_delivery_job(Workspace& workspace, std::string delivery_id,
                             std::string organization_id);
void start_move_authorization_job(Workspace& workspace, std::string authorization_id,
                                  std::string organization_id);
void start_save_language_job(Workspace& workspace, Language language);
void start_rename_account_job(Workspace& workspace, std::string name);
void start_create_organization_job(Workspace& workspace, std::string name);
void start_rename_organization_job(Workspace& workspace, std::string organization_id,
                                   std::string name);
void start_invite_member_job(Workspace& workspace, std::string organization_id, std::string email,
                             std::string role);
void start_change_role_job(Workspace& workspace, std::string organization_id,
                           std::string account_id, std::string role);
void start_remove_member_job(Workspace& workspace, std::string organization_id,
                             std::string account_id);
void start_revoke_invitation_job(Workspace& workspace, std::string organization_id,
                                 std::string invitation_id);
void start_leave_organization_job(Workspace& workspace, std::string organization_id);
void start_accept_invitation_job(Workspace& workspace, std::string invitation_id);
// Raises nothing itself: the poll records the facts and raises the counter before calling.
void start_send_dcp_facts_job(Workspace& workspace, std::string delivery_id, DcpFacts facts,
                              std::shared_ptr<std::atomic<std::uint64_t>> generation,
                              std::uint64_t expected);

// Tests only: while a recorder is set, starters record each job (its body's name and its
// arguments, a language as its code) instead of starting it, and nothing is posted.
struct StartedJob {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const StartedJob&) const = default;
};
void record_job_starts_for_testing(std::vector<StartedJob>* recorder);

}  // namespace reelhaul
