/*
 * Finds the Transfer screen's session by scanning the workspace's sessions in order, returning the
 * first whose id matches.
 */
#include "view/selected_transfer.h"

namespace reelhaul {

const SessionEntry* selected_transfer(const Workspace& workspace) {
  if (!workspace.screen.is(ScreenKind::Transfer)) return nullptr;
  for (const SessionEntry& entry : workspace.sessions) {
    if (entry.id == workspace.screen.id) return &entry;
  }
  return nullptr;
}

}  // namespace reelhaul
