/*
 * Builds a workspace from the harness's own temporary folder, in-memory credential store, fake
 * clock and scripted engine, then lets tests post job results into its job channel and poll it as
 * the window would. The constructor's order matters: the refresh token and the job recorder are
 * set before the workspace is restored, and the recorded list is cleared afterwards. The
 * destructor unhooks the recorder before dropping the workspace and resets the process language,
 * so the next test starts clean. Helpers build central-service records with fixed partner and
 * organization names.
 */
#include "support/workspace_harness.h"

#include "account/credential_store.h"
#include "workspace/poll.h"

namespace reelhaul::testing {

WorkspaceHarness::WorkspaceHarness(Options options) {
  // Stored before the store is handed to restore_workspace, so the workspace is restored with a
  // refresh token already present.
  if (options.signed_in) store_->put(std::string(kRefreshTokenKey), "refresh-stored");
  if (options.record_jobs) {
    record_job_starts_for_testing(&recorded_);
    recording_ = true;
  }
  ServiceConfig config;
  config.central_url = options.central_url;
  config.allow_http = true;
  WorkspaceServices services;
  // Resetting leaves services.clock null, so the workspace gets no fake clock and clock() returns
  // none.
  if (options.real_clock) clock_.reset();
  services.clock = clock_;
  services.engine = engine_;
  workspace_ = std::make_unique<Workspace>(
      restore_workspace(dir_.path(), config, Notifier{}, store_, std::move(services)));
  // With signed_in set but an empty email, only the stored token exists; the account client stays
  // signed out.
  if (options.signed_in && !options.email.empty()) client_signs_in(options.email);
  workspace_->language = Language::English;
  set_current_language(Language::English);
  // Drops jobs started while restoring or signing in, so a test's first take_jobs holds only the
  // jobs it caused.
  recorded_.clear();
}

WorkspaceHarness::~WorkspaceHarness() {
  if (recording_) record_job_starts_for_testing(nullptr);
  workspace_.reset();
  set_current_language(Language::English);
}

std::vector<StartedJob> WorkspaceHarness::take_jobs() {
  // Each recorded job is handed out once; recorded_ is left empty.
  return std::exchange(recorded_, {});
}

std::vector<std::string> WorkspaceHarness::take_job_names() {
  std::vector<std::string> names;
  for (auto& job : take_jobs()) names.push_back(std::move(job.name));
  return names;
}

void WorkspaceHarness::post(JobResult result) {
  post_with_generation(std::move(result), workspace_->sign_in_generation);
}

void WorkspaceHarness::post_with_generation(JobResult result, std::uint64_t generation) {
  result.generation = generation;
  // A refused send aborts the whole process rather than letting the test continue without its
  // result.
  if (!workspace_->jobs.sender.send(std::move(result))) std::abort();
}

void WorkspaceHarness::poll() {
  poll_workspace(*workspace_);
}

Waited WorkspaceHarness::poll_until(const std::function<bool()>& done,
                                    std::source_location where) {
  // Each check polls first, so `done` sees the workspace after the results posted so far are
  // applied.
  return wait_for_work(
      [&] {
        poll();
        return done();
      },
      kWorkLimit, where);
}

void WorkspaceHarness::apply(JobResult result) {
  post(std::move(result));
  poll();
}

void WorkspaceHarness::client_signs_in(const std::string& email) {
  workspace_->account->restore(email, std::nullopt, "refresh-stored");
}

void WorkspaceHarness::client_signs_out() {
  workspace_->account->clear_credentials();
}

SessionEntry& WorkspaceHarness::add_session(const std::string& id, bool with_session) {
  TransferController controller = new_front_controller(*workspace_);
  if (with_session) controller.session = SessionSummary{};
  workspace_->sessions.push_back(SessionEntry{std::move(controller), id, SavedStatus{}, {}});
  // The reference points into workspace_->sessions and is invalidated once a later push_back
  // reallocates the vector.
  return workspace_->sessions.back();
}

Delivery delivery_record(const std::string& id, const std::string& state,
                         std::optional<std::string> authorization_id,
                         const std::string& organization_id) {
  Delivery d;
  d.id = id;
  d.partner = Partner{"partner-1", "Cinema One", std::nullopt};
  d.state = state;
  d.organization = OrganizationRef{organization_id, "Org " + organization_id};
  d.authorization_id = std::move(authorization_id);
  return d;
}

Authorization authorization_record(const std::string& id, const std::string& state,
                                   const std::string& organization_id) {
  Authorization a;
  a.id = id;
  a.partner = Partner{"partner-1", "Cinema One", std::nullopt};
  a.state = state;
  // Fixed numbers (limit 3, remaining 2, none in progress) so views built from it are stable.
  a.dcp_limit = 3;
  a.remaining = 2;
  a.in_progress = 0;
  a.organization = OrganizationRef{organization_id, "Org " + organization_id};
  return a;
}

Organization organization_record(const std::string& id, const std::string& kind,
                                 const std::string& role) {
  return Organization{id, "Org " + id, kind, role};
}

Me profile_record(const std::string& email, std::vector<Organization> organizations,
                  std::optional<std::string> locale) {
  Me me;
  me.account = Profile{"user-1", email, std::nullopt, std::move(locale)};
  me.organizations = std::move(organizations);
  return me;
}

DcpFacts sample_facts(const std::string& title) {
  DcpFacts facts;
  facts.kind = "FTR";
  facts.title = title;
  facts.dcp_bytes = 1000;
  return facts;
}

}  // namespace reelhaul::testing
