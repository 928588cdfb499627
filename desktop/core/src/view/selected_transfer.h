// The session that the delivery screen shows, which both the view and the artwork are built
// around.
//
// Threads: called with the Host lock held; it reads the workspace and changes nothing.
#pragma once

#include "workspace/workspace.h"

namespace reelhaul {

// The first entry of `sessions` with the Transfer screen's id; null on any other screen or
// when no entry has that id.
const SessionEntry* selected_transfer(const Workspace& workspace);

}  // namespace reelhaul
