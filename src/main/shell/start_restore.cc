/*
 * Runs a workspace restore on a thread named "restore" and posts the result to the main loop
 * through the toolkit. If std::thread cannot start, it restores on the calling thread instead and
 * returns a default-constructed thread.
 */
#include "shell/start_restore.h"

#include <system_error>
#include <utility>

#include "lib/thread_name.h"

namespace reelhaul {
namespace {

void restore_and_post(const std::shared_ptr<Toolkit>& toolkit, const WorkspaceRestore& restore,
                      const WorkspaceReady& ready) {
  // A posted task is copied: the workspace travels behind a counted pointer.
  auto workspace = std::make_shared<Workspace>(restore());
  toolkit->post([ready, workspace] { ready(std::move(*workspace)); });
}

}  // namespace

std::thread restore_off_main(std::shared_ptr<Toolkit> toolkit, WorkspaceRestore restore,
                             WorkspaceReady ready) {
  try {
    return std::thread([toolkit, restore, ready] {
      name_this_thread("restore");
      restore_and_post(toolkit, restore, ready);
    });
  } catch (const std::system_error&) {
    // This fallback blocks the caller until `restore` returns.
    restore_and_post(toolkit, restore, ready);
    return {};
  }
}

}  // namespace reelhaul
