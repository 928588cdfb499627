// An upload engine for workspace tests: every run_transfer call plays the next scripted run
// (its events in order, then its result), optionally holding until the pause flag rises; the
// saved-delivery check answers from a queue. Saved sessions and state databases are read from
// disk as the real engine reads them, so fixture folders work with both.
//
// Threads: run_transfer and fetch_delivery_status run on the workspace's worker threads; the
// test thread scripts, observes and releases. Everything is guarded by one mutex, never held
// while an event is handed to the sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/transfer_contract.h"
#include "workspace/engine.h"

namespace reelhaul::testing {

struct ScriptedRun {
  std::vector<TransferEvent> events;
  // After the events: wait until the pause flag rises (or `release_held` is called), then
  // hand over TransferEvent::Paused and return success.
  bool hold_until_pause = false;
  // Returned after the events when the run is not held.
  Status result = {};
};

class ScriptedEngine final : public Engine {
 public:
  ScriptedEngine() = default;
  ~ScriptedEngine() override;

  void add_run(ScriptedRun run);
  void add_fetch_result(Result<SessionSummary> result);
  // The answer of every check of the session with this state path, before the queue.
  void set_fetch_result_for(const std::filesystem::path& state_path,
                            Result<SessionSummary> result);
  // Overrides the answer of records_parts (otherwise the state database is read).
  void set_records_parts(std::optional<bool> answer);

  // Options of every run_transfer call so far, in order.
  std::vector<TransferOptions> started_runs() const;
  std::vector<TransferOptions> fetches() const;
  // Sink calls begun and returned, over all runs: a call blocked on a full channel has begun
  // and not returned.
  std::size_t sink_calls_begun() const;
  std::size_t sink_calls_returned() const;
  // Runs that ended (returned to their worker).
  std::size_t runs_ended() const;
  // Lets every held run end as if paused.
  void release_held();
  // From now on every saved-delivery check takes its answer and then waits until
  // release_fetches() (as a receiver slow to answer would). True once one waits.
  void hold_fetches();
  bool wait_until_fetch_held(std::chrono::milliseconds timeout);
  void release_fetches();

  Status run_transfer(const TransferOptions& options, const PauseFlag& pause,
                      EventSink sink) override;
  Result<SessionSummary> fetch_delivery_status(const TransferOptions& options) override;
  Result<SessionSummary> load_saved_session(const std::filesystem::path& state_path) override;
  Result<bool> records_parts(const std::filesystem::path& state_path) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ScriptedRun> runs_;
  std::deque<Result<SessionSummary>> fetch_results_;
  std::map<std::filesystem::path, Result<SessionSummary>> fetch_results_for_;
  std::optional<bool> records_parts_;
  std::vector<TransferOptions> started_;
  std::vector<TransferOptions> fetches_;
  std::size_t begun_ = 0;
  std::size_t returned_ = 0;
  std::size_t ended_ = 0;
  bool released_ = false;
  bool hold_fetches_ = false;
  std::size_t fetches_waiting_ = 0;
};

}  // namespace reelhaul::testing
