// A workspace for headless tests of the poll, the job results and the commands: a temporary
// data folder, an in-memory credential store, a fake clock, and (by default) the jobs it
// starts recorded instead of run, so a test sees which job a command or a result started and
// can answer it with a recorded result of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "account/account_records.h"
#include "account/delivery_records.h"
#include "fake_clock.h"
#include "memory_credential_store.h"
#include "scripted_engine.h"
#include "support/session_fixture.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "workspace/job_result.h"
#include "workspace/jobs.h"
#include "workspace/workspace.h"

namespace reelhaul::testing {

class WorkspaceHarness {
 public:
  struct Options {
    bool signed_in = true;
    std::string email = "ana@example.com";
    // Where the account client sends its requests (nothing listens there by default).
    std::string central_url = "http://127.0.0.1:9";
    // Record job starts instead of running them.
    bool record_jobs = true;
    // The workspace waits on the process's real clock instead of the fake one (clock() is
    // then none): for a path whose waits are what is tested.
    bool real_clock = false;
  };

  WorkspaceHarness() : WorkspaceHarness(Options{}) {}
  explicit WorkspaceHarness(Options options);
  ~WorkspaceHarness();
  WorkspaceHarness(const WorkspaceHarness&) = delete;
  WorkspaceHarness& operator=(const WorkspaceHarness&) = delete;

  Workspace& ws() { return *workspace_; }
  // The fake clock the workspace waits on; none with Options::real_clock.
  std::shared_ptr<FakeClock> clock() const { return clock_; }
  // Transfers end at once with success unless scripted otherwise; saved-delivery checks
  // answer what the test queues.
  std::shared_ptr<ScriptedEngine> engine() const { return engine_; }
  std::shared_ptr<MemoryCredentialStore> store() const { return store_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }

  // Jobs started since the last call, in order.
  std::vector<StartedJob> take_jobs();
  // The names of those jobs.
  std::vector<std::string> take_job_names();

  // Posts a result as a job of the current sign-in generation (or `generation`) would.
  void post(JobResult result);
  void post_with_generation(JobResult result, std::uint64_t generation);
  void poll();
  // Polls as the window does until `done` holds. Its jobs run against fakes in this process,
  // so the wait is bounded by the process's CPU time (kWorkLimit), not by the wall clock: a
  // reply at its 64 MiB cap takes seconds of it, which a busy machine stretches many times.
  Waited poll_until(const std::function<bool()>& done,
                    std::source_location where = std::source_location::current());
  // Posts, then polls.
  void apply(JobResult result);

  // The account client's state, changed without a request.
  void client_signs_in(const std::string& email);
  void client_signs_out();

  // Adds a listed session with a fresh controller; `with_session` gives it a summary (as a
  // session that was restored or opened).
  SessionEntry& add_session(const std::string& id, bool with_session = true);

 private:
  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  std::vector<StartedJob> recorded_;
  bool recording_ = false;
  std::unique_ptr<Workspace> workspace_;
};

// Records of the central service with the fields the tests read; ids are lower case.
Delivery delivery_record(const std::string& id, const std::string& state = "pending",
                         std::optional<std::string> authorization_id = std::nullopt,
                         const std::string& organization_id = "org-personal");
Authorization authorization_record(const std::string& id, const std::string& state = "active",
                                   const std::string& organization_id = "org-personal");
Organization organization_record(const std::string& id, const std::string& kind,
                                 const std::string& role = "admin");
Me profile_record(const std::string& email, std::vector<Organization> organizations,
                  std::optional<std::string> locale = std::nullopt);

// Non-empty package facts.
DcpFacts sample_facts(const std::string& title = "Film");

}  // namespace reelhaul::testing
