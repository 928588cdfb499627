// A recording toolkit for headless tests: posted tasks wait until the test runs them (as the
// main loop would), and every window call is recorded in order.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/toolkit.h"

namespace reelhaul::testing {

class FakeToolkit final : public Toolkit {
 public:
  // One recorded call: "title:<t>", "emit:<event>:<payload>", "close", "focus",
  // "picker:<title>" (with " in <folder>" when it was given a starting folder).
  std::vector<std::string> calls() const;
  void clear_calls();

  // Runs every posted task (and those they post), in order, on the calling thread.
  void run_posted();
  std::size_t posted_count() const;

  // Whether window "main" exists (set_title fails without it).
  void set_window(bool exists) { window_ = exists; }
  // The pending picker's callback, taken by the test to answer it.
  std::function<void(std::optional<std::filesystem::path>)> take_picker();

  void post(std::function<void()> task) override;
  bool has_main_window() override { return window_; }
  bool set_title(const std::string& title) override;
  void emit(std::string_view event, const std::string& payload_json) override;
  // Recorded as `emit` of the whole payload; the revision is kept too.
  void emit_revision(std::string_view event, const Revision& revision) override;
  std::vector<Revision> revisions() const;
  void close_main_window() override;
  void focus_main_window() override;
  void open_folder_picker(const std::string& title,
                          const std::optional<std::filesystem::path>& start,
                          std::function<void(std::optional<std::filesystem::path>)> done) override;

 private:
  void record(std::string call);
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::string> calls_;
  std::vector<Revision> revisions_;
  std::function<void(std::optional<std::filesystem::path>)> picker_;
  bool window_ = true;
};


}  // namespace reelhaul::testing
