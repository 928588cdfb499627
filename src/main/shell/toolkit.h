// The one seam between the program's logic and the window toolkit.
//
// The GTK implementation lives in gtk/; tests use a recording fake. Nothing in shell/ includes
// a toolkit header.
//
// Threads: `post` may be called from any thread and never blocks; the posted task runs later
// on the main thread. Every other member is called on the main thread only (the publisher
// reaches them through `post`, see event_outbox.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul {

// A payload too long to hand to the page in one piece (a long account's list): changes
// (shell/view_changes.h) whose {"held": n} operations take the next n elements of `held`, which
// travel before them in pieces of about kHeldPieceBytes, one per frame of the page. Handed over
// whole, a list of 100,000 rows held the window for half a second while the page received and
// parsed 40 MB at once. Each hand-over of the pieces has an id and each piece its place in it,
// and the payload says how many came: the page builds nothing from pieces lost, doubled or out
// of place, and a whole payload it so refuses goes again as one text.
struct HeldPayload {
  std::shared_ptr<const std::string> text;  // what `held` points into
  std::string head;  // JSON, ASCII
  std::vector<std::string_view> held;  // JSON values, ASCII
};
inline constexpr std::size_t kHeldPieceBytes = 1u << 20;

// One payload of a numbered run of an event (the View's), with its changes against an earlier
// payload of that run when they are known (shell/view_changes.h).
struct Revision {
  std::uint64_t number = 0;  // rises with each payload of the run; never 0
  std::shared_ptr<const std::string> whole;  // JSON
  std::optional<std::uint64_t> base;  // the payload that `changes` apply to
  std::string changes;  // JSON
  // When set, hand over these instead of `changes` (against `base`) or `whole` (as changes
  // against nothing).
  std::shared_ptr<const HeldPayload> held_changes;
  std::shared_ptr<const HeldPayload> held_whole;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Any thread. Queues `task` for the main loop; tasks run in the order they were posted.
  virtual void post(std::function<void()> task) = 0;

  // Main thread. Whether window "main" exists.
  virtual bool has_main_window() = 0;
  // Main thread. Sets the title of window "main"; false when there is none.
  virtual bool set_title(const std::string& title) = 0;
  // Main thread. Hands `payload_json` (one JSON document) to every listener of `event` in the
  // page; queued by the implementation until the page has loaded.
  virtual void emit(std::string_view event, const std::string& payload_json) = 0;
  // Main thread. Like `emit` with `revision.whole`; an implementation that knows what the page
  // holds may hand over the changes instead.
  virtual void emit_revision(std::string_view event, const Revision& revision) {
    emit(event, *revision.whole);
  }
  // Main thread. A close request for window "main" (it passes the close guard like a close by
  // the user); nothing when there is no window.
  virtual void close_main_window() = 0;
  // Main thread. Unminimizes, shows and focuses window "main"; nothing when there is none.
  virtual void focus_main_window() = 0;

  // Main thread. Opens the native folder picker titled `title`, parented to window "main",
  // without file name or filters, and returns at once. It opens in `start` when that is a
  // folder, else in the home folder (never on a list of recent files, where a typed path is
  // not taken). `done` runs once on the main thread when it closes, with the folder chosen or
  // none when cancelled.
  virtual void open_folder_picker(
      const std::string& title, const std::optional<std::filesystem::path>& start,
      std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

}  // namespace reelhaul
