// The workspace's restore at start, off the main thread: it reads the data folder's sessions
// and the keyring, which can take seconds (a keyring that does not answer holds its reader up
// to its bound, shell/bounded_read_store.h). Meanwhile the main loop draws the window and
// answers it, the page showing its loading state until the first View; the workspace is then
// handed to the main thread, which makes the host.
//
// Threads: `restore_off_main` and the thread's join on the main thread; `restore` on the
// restore thread; `ready` on the main thread, through the toolkit's post, once. A `ready`
// posted after the main loop has ended never runs.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "shell/toolkit.h"
#include "workspace/workspace.h"

namespace reelhaul {

using WorkspaceRestore = std::function<Workspace()>;
using WorkspaceReady = std::function<void(Workspace)>;

// Runs `restore` on a new thread, which posts `ready` with its workspace; gives that thread,
// to be joined before the program ends. When no thread can be started, restores on this
// thread instead and still posts `ready` (the thread given is then not joinable).
[[nodiscard]] std::thread restore_off_main(std::shared_ptr<Toolkit> toolkit,
                                           WorkspaceRestore restore, WorkspaceReady ready);

}  // namespace reelhaul
