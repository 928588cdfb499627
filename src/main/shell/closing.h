// The shell callbacks that are not page commands: closing and exiting, links from the start
// and from second starts, and the folder picker whose answer arrives later.
//
// Threads: `can_exit`, `choose_folder`, `open_deep_links` and `on_second_instance` run on the
// main thread; `on_folder_picked` runs wherever the picker answers (the main thread with GTK).
// Each takes the workspace lock for one call only and notifies after releasing it; window
// calls are made without the lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/credential_writer.h"
#include "shell/host.h"
#include "shell/toolkit.h"

namespace reelhaul {

// The screen the picker was opened on: its kind, and the id for Authorization and Transfer.
struct PickerScreen {
  ScreenKind kind = ScreenKind::SignIn;
  std::string id;
};

// Asks every busy controller to stop (setting quit_pending when one was busy) and notifies;
// true only when nothing was busy and the folder picker is closed.
[[nodiscard]] bool can_exit(Host& host);

// Main thread, once the main loop has ended: waits, at most `limit`, until the credential store
// holds what the account client last asked of it (a sign-out's removal above all); false when
// the store had not answered by then (a sign-out's token stays void by its mark, and the next
// start removes it). The Host lock is held only to copy the client, never during the wait.
bool flush_before_exit(Host& host, std::chrono::milliseconds limit = kStoreWaitLimit);

// The folder last chosen for the transfer on screen, where the picker opens; none without one.
std::optional<std::filesystem::path> last_chosen_folder(Workspace& workspace);
// Opens the folder picker unless one is open already, in the folder last chosen for the
// transfer on screen (the toolkit falls back to the home folder); returns at once without
// notifying.
void choose_folder(Host& host, Toolkit& toolkit);
// The picker closed with `folder` (none when cancelled): applies it when the same screen is
// still shown, then notifies whatever happened.
void on_folder_picked(Host& host, const PickerScreen& remembered,
                      std::optional<std::filesystem::path> folder);
// True when the folder was handed to the transfer on screen (which may still refuse it).
bool apply_folder_if_current(Workspace& workspace, const PickerScreen& remembered,
                             std::optional<std::filesystem::path> folder);

// Hands every text that begins with "reelhaul://" to the workspace's link handler, in order.
void accept_app_links(Workspace& workspace, const std::vector<std::string>& links);
// Opens the links under the lock, notifies, then brings window "main" to the front.
void open_deep_links(Host& host, Toolkit& toolkit, const std::vector<std::string>& links);

}  // namespace reelhaul
