/*
 * Implements a recording window toolkit for tests. Each window call appends a text entry to an
 * ordered log, posted tasks wait in a queue until the test drains them, and a folder picker's
 * callback is held until the test takes it to answer. One mutex guards the log, the queue, the
 * kept revisions and the held picker; `window_` is read and set without it.
 */
#include "support/fake_toolkit.h"

#include <thread>
#include <utility>

namespace reelhaul::testing {

std::vector<std::string> FakeToolkit::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeToolkit::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeToolkit::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

// Pops one task under the lock and runs it only after the lock is released. A task that posts more
// can therefore lock again, and its new tasks run in this same call. The method returns once the
// queue is found empty.
void FakeToolkit::run_posted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

std::size_t FakeToolkit::posted_count() const {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

std::function<void(std::optional<std::filesystem::path>)> FakeToolkit::take_picker() {
  std::lock_guard lock(mutex_);
  // Leaves `picker_` empty, so a second take returns an empty function until another picker opens.
  return std::exchange(picker_, nullptr);
}

void FakeToolkit::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

bool FakeToolkit::set_title(const std::string& title) {
  // With no window, returns false and records nothing.
  if (!window_) return false;
  record("title:" + title);
  return true;
}

void FakeToolkit::emit(std::string_view event, const std::string& payload_json) {
  record("emit:" + std::string(event) + ":" + payload_json);
}

void FakeToolkit::emit_revision(std::string_view event, const Revision& revision) {
  {
    std::lock_guard lock(mutex_);
    // The revision is kept before the emit is recorded. `emit` dereferences `revision.whole`, so
    // it must not be null.
    revisions_.push_back(revision);
  }
  emit(event, *revision.whole);
}

std::vector<Revision> FakeToolkit::revisions() const {
  std::lock_guard lock(mutex_);
  return revisions_;
}

void FakeToolkit::close_main_window() {
  record("close");
}
void FakeToolkit::focus_main_window() {
  record("focus");
}

void FakeToolkit::open_folder_picker(
    const std::string& title, const std::optional<std::filesystem::path>& start,
    std::function<void(std::optional<std::filesystem::path>)> done) {
  // `record` takes the mutex itself, so the call is logged before locking here; the mutex is not
  // recursive.
  record("picker:" + title + (start ? " in " + start->string() : ""));
  std::lock_guard lock(mutex_);
  // Any callback not yet taken is replaced by the new one.
  picker_ = std::move(done);
}

}  // namespace reelhaul::testing
