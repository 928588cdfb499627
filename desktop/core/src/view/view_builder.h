// `build_view`: the workspace as the one `View` the page renders. It chooses the screen and
// the main card, fills the list data that every screen carries and completes the delivery
// screen with the note of a delivery made from an authorization. It only reads: nothing of the
// workspace changes and nothing is cached, every call rebuilds the whole record.
//
// Threads: called with the Host lock held (the main thread for the "view" command, the
// publisher thread before a publication). It asks the account client for its sign-in step and
// displayed e-mail (its state mutex, briefly: Host lock first, then the account state).
#pragma once

#include "view/view_records.h"
#include "workspace/workspace.h"

namespace reelhaul {

View build_view(const Workspace& workspace);

}  // namespace reelhaul
