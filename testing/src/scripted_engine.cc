/*
 * Plays scripted work for the workspace: run_transfer takes the next queued ScriptedRun, and
 * fetch_delivery_status answers first from the per-state-path map and then from a queue, with
 * every call's options recorded. One mutex guards all state, and one condition variable, changed_,
 * serves both held runs (woken by release_held) and held fetches (woken by release_fetches, and
 * signalled when a fetch starts waiting). The sink is called without the lock, with begun_ and
 * returned_ counted on either side of each call. load_saved_session and records_parts go to
 * real_engine(), unless records_parts was overridden.
 */
#include "scripted_engine.h"

#include <chrono>

namespace reelhaul::testing {

ScriptedEngine::~ScriptedEngine() = default;

void ScriptedEngine::add_run(ScriptedRun run) {
  std::lock_guard lock(mutex_);
  runs_.push_back(std::move(run));
}

void ScriptedEngine::add_fetch_result(Result<SessionSummary> result) {
  std::lock_guard lock(mutex_);
  fetch_results_.push_back(std::move(result));
}

void ScriptedEngine::set_fetch_result_for(const std::filesystem::path& state_path,
                                          Result<SessionSummary> result) {
  std::lock_guard lock(mutex_);
  fetch_results_for_.insert_or_assign(state_path, std::move(result));
}

void ScriptedEngine::set_records_parts(std::optional<bool> answer) {
  std::lock_guard lock(mutex_);
  records_parts_ = answer;
}

std::vector<TransferOptions> ScriptedEngine::started_runs() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<TransferOptions> ScriptedEngine::fetches() const {
  std::lock_guard lock(mutex_);
  return fetches_;
}

std::size_t ScriptedEngine::sink_calls_begun() const {
  std::lock_guard lock(mutex_);
  return begun_;
}

std::size_t ScriptedEngine::sink_calls_returned() const {
  std::lock_guard lock(mutex_);
  return returned_;
}

std::size_t ScriptedEngine::runs_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ScriptedEngine::release_held() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

Status ScriptedEngine::run_transfer(const TransferOptions& options, const PauseFlag& pause,
                                    EventSink sink) {
  // With an empty queue this default run plays: no events, not held, and the default Status is
  // returned.
  ScriptedRun run;
  {
    std::lock_guard lock(mutex_);
    started_.push_back(options);
    if (!runs_.empty()) {
      run = std::move(runs_.front());
      runs_.pop_front();
    }
  }
  // Separate lock scopes keep the mutex free while the sink runs, so a sink that blocks leaves
  // begun_ one ahead of returned_.
  auto hand_over = [&](TransferEvent event) {
    {
      std::lock_guard lock(mutex_);
      ++begun_;
    }
    sink(std::move(event));
    {
      std::lock_guard lock(mutex_);
      ++returned_;
    }
  };
  for (auto& event : run.events) hand_over(std::move(event));
  Status result = std::move(run.result);
  // released_ is only ever set to true, so after release_held any later held run stops waiting at
  // once.
  if (run.hold_until_pause) {
    std::unique_lock lock(mutex_);
    // The pause flag is not a condition variable: look at it every few milliseconds.
    while (!released_ && !(pause && pause->load())) {
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    lock.unlock();
    hand_over(TransferEvent::Paused{});
    // A held run reports success and drops the scripted result.
    result = {};
  }
  {
    std::lock_guard lock(mutex_);
    ++ended_;
  }
  return result;
}

void ScriptedEngine::hold_fetches() {
  std::lock_guard lock(mutex_);
  hold_fetches_ = true;
}

bool ScriptedEngine::wait_until_fetch_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return fetches_waiting_ > 0; });
}

void ScriptedEngine::release_fetches() {
  {
    std::lock_guard lock(mutex_);
    hold_fetches_ = false;
  }
  changed_.notify_all();
}

Result<SessionSummary> ScriptedEngine::fetch_delivery_status(const TransferOptions& options) {
  std::unique_lock lock(mutex_);
  fetches_.push_back(options);
  Result<SessionSummary> result = fail("No scripted answer for the delivery check");
  // A mapped answer is copied and stays for every check with that state path, while a queued
  // answer is used up by one check. With neither, the check gets the failure set just above.
  if (auto it = fetch_results_for_.find(options.state); it != fetch_results_for_.end()) {
    result = it->second;
  } else if (!fetch_results_.empty()) {
    result = std::move(fetch_results_.front());
    fetch_results_.pop_front();
  }
  // The answer is fixed before waiting. The notify wakes wait_until_fetch_held.
  if (hold_fetches_) {
    ++fetches_waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_fetches_; });
    --fetches_waiting_;
  }
  return result;
}

Result<SessionSummary> ScriptedEngine::load_saved_session(const std::filesystem::path& state_path) {
  return real_engine()->load_saved_session(state_path);
}

Result<bool> ScriptedEngine::records_parts(const std::filesystem::path& state_path) {
  {
    std::lock_guard lock(mutex_);
    // An override answers without reading the state database.
    if (records_parts_) return *records_parts_;
  }
  return real_engine()->records_parts(state_path);
}

}  // namespace reelhaul::testing
